/*
 * Reads the processor's cpuid leaves through a replaceable call and keeps the words the rest of
 * the code tests. The constructor asks leaf 0 for the highest standard leaf, reads leaves 0 up to
 * it, and takes the vendor and feature words from them. It does the same for the extended leaves
 * from 0x80000000, and cpuInfo hands out the one instance built at load.
 */
#include "utility/CpuInfo.h"

#include <cpuid.h>

#include <cstring>

namespace kx::utility {
namespace {

constexpr std::uint32_t extendedBase = 0x80000000u;

std::vector<CpuInfo::Registers> readLeaves(const CpuInfo::Cpuid& cpuid, std::uint32_t first,
                                           std::int32_t highest)
{
    std::vector<CpuInfo::Registers> result;
    // With a highest leaf of 7 this reads eight leaves, 0 to 7, each with subleaf 0.
    for (std::uint32_t leaf = first; leaf <= static_cast<std::uint32_t>(highest); ++leaf)
        result.push_back(cpuid(leaf, 0));
    return result;
}

std::string registerText(std::initializer_list<std::uint32_t> registers)
{
    std::string text(registers.size() * 4, '\0');
    std::size_t at = 0;
    for (std::uint32_t r : registers) {
        // Copies each register's bytes in memory order, four per register.
        std::memcpy(text.data() + at, &r, 4);
        at += 4;
    }
    return text;
}

// Filled before ext_main runs, so every object sees the same answer.
const CpuInfo processCpuInfo;

} // namespace

CpuInfo::Registers CpuInfo::processorCpuid(std::uint32_t leaf, std::uint32_t subleaf)
{
    Registers r{};
    __cpuid_count(leaf, subleaf, r[0], r[1], r[2], r[3]);
    return r;
}

CpuInfo::CpuInfo(const Cpuid& cpuid)
{
    highestLeaf = static_cast<std::int32_t>(cpuid(0, 0)[0]);
    leaves = readLeaves(cpuid, 0, highestLeaf);
    if (!leaves.empty()) {
        // The vendor text is EBX, EDX, ECX of leaf 0 in that order, twelve bytes.
        vendor = registerText({leaves[0][1], leaves[0][3], leaves[0][2]});
        isIntel = vendor == "GenuineIntel";
        isAmd = vendor == "AuthenticAMD";
    }
    if (highestLeaf >= 1) {
        leaf1Ecx = leaves[1][2];
        leaf1Edx = leaves[1][3];
    }
    if (highestLeaf >= 7) {
        leaf7Ebx = leaves[7][1];
        leaf7Ecx = leaves[7][2];
    }

    highestExtendedLeaf = static_cast<std::int32_t>(cpuid(extendedBase, 0)[0]);
    // The extended leaves count from 0x80000000, which reads as negative in a signed word.
    if (static_cast<std::uint32_t>(highestExtendedLeaf) >= extendedBase)
        extendedLeaves = readLeaves(cpuid, extendedBase, highestExtendedLeaf);
    if (static_cast<std::uint32_t>(highestExtendedLeaf) >= extendedBase + 1) {
        extLeaf1Ecx = extendedLeaves[1][2];
        extLeaf1Edx = extendedLeaves[1][3];
    }
    if (static_cast<std::uint32_t>(highestExtendedLeaf) >= extendedBase + 4) {
        std::string text;
        for (int i = 2; i <= 4; ++i) {
            const auto& r = extendedLeaves[i];
            text += registerText({r[0], r[1], r[2], r[3]});
        }
        // Leaves 0x80000002 to 0x80000004 give 48 bytes of brand text, cut at the first NUL.
        brand = text.substr(0, text.find('\0'));
    }
}

const CpuInfo& cpuInfo()
{
    return processCpuInfo;
}

} // namespace kx::utility
