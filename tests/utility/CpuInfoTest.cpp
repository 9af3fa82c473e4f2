/*
 * Checks that CpuInfo is built from a cpuid callback. A scripted map from leaf to registers stands
 * in for the instruction, and the tests check the vendor, feature words, leaf counts and brand
 * derived from it. One case reads the real processor instead.
 */
#include "utility/CpuInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using kx::utility::CpuInfo;
using Registers = CpuInfo::Registers;

// Copies the literal's 16 characters, without its terminator, into the four registers; the array
// parameter accepts only a literal of exactly 16 characters.
Registers text(const char (&s)[17])
{
    Registers r{};
    std::memcpy(r.data(), s, 16);
    return r;
}

// A scripted processor: unknown leaves read as zeros, like leaves past the highest.
CpuInfo::Cpuid scripted(std::map<std::uint32_t, Registers> leaves)
{
    // Captures the map by value so the callback outlives scripted; the sub-leaf argument is
    // ignored.
    return [leaves](std::uint32_t leaf, std::uint32_t) {
        auto it = leaves.find(leaf);
        return it == leaves.end() ? Registers{} : it->second;
    };
}

TEST(CpuInfo, ReadsVendorFeaturesAndBrandFromTheLeaves)
{
    // "GenuineIntel" is spread over EBX, EDX, ECX.
    const Registers leaf0{7, 0x756e6547, 0x6c65746e, 0x49656e69};
    const CpuInfo info(scripted({
        {0, leaf0},
        {1, {0, 0, 0x18000000, 0x1}},
        {7, {0, 0x20, 0x40, 0}},
        {0x80000000, {0x80000004, 0, 0, 0}},
        {0x80000001, {0, 0, 0x21, 0x2c100800}},
        {0x80000002, text("  Test CPU @ 3.0")},
        {0x80000003, text("0GHz\0garbagexxxx")},
        {0x80000004, text("xxxxxxxxxxxxxxxx")},
    }));
    EXPECT_EQ(info.vendor, "GenuineIntel");
    EXPECT_TRUE(info.isIntel);
    EXPECT_FALSE(info.isAmd);
    // Leaf 0's first register gives the highest leaf, 7. Leaves holds entries 0 through 7, so
    // eight, though only 0, 1 and 7 are scripted. The unscripted ones read as zeros.
    EXPECT_EQ(info.highestLeaf, 7);
    EXPECT_EQ(info.leaves.size(), 8u);
    EXPECT_EQ(info.leaf1Ecx, 0x18000000u);
    EXPECT_EQ(info.leaf1Edx, 0x1u);
    EXPECT_EQ(info.leaf7Ebx, 0x20u);
    EXPECT_EQ(info.leaf7Ecx, 0x40u);
    EXPECT_EQ(static_cast<std::uint32_t>(info.highestExtendedLeaf), 0x80000004u);
    // Extended leaves run from 0x80000000 to the highest, 0x80000004: five entries.
    EXPECT_EQ(info.extendedLeaves.size(), 5u);
    EXPECT_EQ(info.extLeaf1Ecx, 0x21u);
    EXPECT_EQ(info.extLeaf1Edx, 0x2c100800u);
    EXPECT_EQ(info.brand, "  Test CPU @ 3.00GHz") << "leading blanks kept, cut at the first NUL";
}

TEST(CpuInfo, OtherVendorsAndMissingLeavesLeaveZeros)
{
    // "CentaurHauls", highest leaf 0, no extended leaves.
    const CpuInfo info(scripted({{0, {0, 0x746e6543, 0x736c7561, 0x48727561}}}));
    EXPECT_EQ(info.vendor, "CentaurHauls");
    EXPECT_FALSE(info.isIntel);
    EXPECT_FALSE(info.isAmd);
    // With highest leaf 0, leaves 1 and 7 are not read, so their words stay zero; a zero extended
    // count gives no extended leaves and no brand.
    EXPECT_EQ(info.leaf1Ecx, 0u);
    EXPECT_EQ(info.leaf7Ebx, 0u);
    EXPECT_TRUE(info.extendedLeaves.empty());
    EXPECT_EQ(info.extLeaf1Edx, 0u);
    EXPECT_EQ(info.brand, "");
}

TEST(CpuInfo, TheProcessorItselfIsRead)
{
    const auto& info = kx::utility::cpuInfo();
    // A vendor is twelve characters, three registers of four. Leaves holds one entry per leaf from
    // 0 to highestLeaf.
    EXPECT_EQ(info.vendor.size(), 12u);
    EXPECT_EQ(info.leaves.size(), static_cast<std::size_t>(info.highestLeaf) + 1);
}

} // namespace
