/*
 * Checks the FourCC format code against a fixed table: every listed code must construct, give
 * itself back from code(), match fourccCode of its name, report the expected packing, and print as
 * its lower-case name. Codes outside the table, zero included, must throw invalid_argument with
 * the text "invalid fourcc". The last tests check that a moved-from FourCC reads as none, and a
 * moved-from FrameType or SequenceNumber reads as none or zero.
 */
#include "media/FourCC.h"
#include "media/FrameType.h"
#include "media/SequenceNumber.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

namespace {

using kx::media::FourCC;
namespace fourcc = kx::media::fourcc;

// One expected entry: the name given to fourccCode, the code it must yield, and what isPacked must
// answer for it.
struct Row {
    const char* name;
    std::uint32_t code;
    bool packed;
};

// The codes as they are stored in files and sent by devices; written out, not computed.
constexpr Row table[] = {
    {"NONE", 0x454e4f4e, false}, {"GREY", 0x59455247, true},  {"Y16", 0x20363159, true},
    {"Y16F", 0x46363159, true},  {"Z16", 0x2036315a, true},   {"RGB", 0x20424752, true},
    {"BGR", 0x20524742, true},   {"ARGB", 0x42475241, true},  {"RGBA", 0x41424752, true},
    {"BGRA", 0x41524742, true},  {"RGBP", 0x50424752, false}, {"BGRP", 0x50524742, false},
    {"I420", 0x30323449, false}, {"NV12", 0x3231564e, false}, {"NV21", 0x3132564e, false},
    {"UYVY", 0x59565955, false}, {"YUY2", 0x32595559, false}, {"MJPG", 0x47504a4d, false},
    {"JPEG", 0x4745504a, false}, {"RAW8", 0x38574152, true},  {"RW16", 0x36315752, true},
    {"RW3F", 0x46335752, true},  {"RW4F", 0x46345752, true},  {"NCHW", 0x5748434e, false},
    {"NHWC", 0x4357484e, true},  {"NC3D", 0x4433434e, false}, {"N3DC", 0x4344334e, true},
};

// Works on its own copy; each char goes through unsigned char first because std::tolower on a
// negative char value is undefined.
std::string lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(FourCC, EveryTableCodeIsAcceptedWithItsNameAndPacking)
{
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const FourCC format(row.code);
        EXPECT_EQ(format.code(), row.code);
        // Three-letter names such as Y16 must give the same code as the table, so fourccCode must
        // accept names shorter than four characters.
        EXPECT_EQ(kx::media::fourccCode(row.name), row.code);
        EXPECT_EQ(kx::media::isPacked(format), row.packed);
        // Messages show the name without its padding, in lower case.
        EXPECT_EQ(fmt::format("{}", format), lower(row.name));
    }
}

TEST(FourCC, ZeroAndUnknownCodesAreRefused)
{
    // XRGB is built by fourccCode yet must still be refused, so a code that can be computed from a
    // name is not thereby valid.
    for (std::uint32_t code : {0u, kx::media::fourccCode("XRGB"), 0x20202020u, 0xffffffffu}) {
        SCOPED_TRACE(code);
        // If the constructor returns, FAIL reports the accepted code; only invalid_argument is
        // caught, so any other exception also fails the test.
        try {
            FourCC refused(code);
            FAIL() << "accepted " << refused.code();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid fourcc");
        }
    }
}

TEST(FourCC, DefaultIsNoneAndMovingLeavesNone)
{
    EXPECT_EQ(FourCC(), fourcc::none);
    FourCC moved = fourcc::z16;
    FourCC target(std::move(moved));
    EXPECT_EQ(target, fourcc::z16);
    // The source of a move is reset to none, not left holding its old code.
    EXPECT_EQ(moved, fourcc::none);
    FourCC assigned;
    assigned = std::move(target);
    EXPECT_EQ(assigned, fourcc::z16);
    EXPECT_EQ(target, fourcc::none);
}

TEST(FourCC, FormatsLikeAStringWithoutTrailingBlanks)
{
    EXPECT_EQ(fmt::format("[{}]", fourcc::z16), "[z16]");
    EXPECT_EQ(fmt::format("[{}]", fourcc::nv12), "[nv12]");
    // Width and fill apply to the trimmed name: "rgb" right-aligned in 5 gets two leading blanks.
    EXPECT_EQ(fmt::format("[{:>5}]", fourcc::rgb), "[  rgb]");
    EXPECT_EQ(fmt::format("[{:-<6}]", fourcc::uyvy), "[uyvy--]");
}

TEST(FrameVocabulary, MovingClearsFlagsAndKeys)
{
    using kx::media::FrameType;
    FrameType flags = FrameType::depth | FrameType::color;
    // Combining the two flags must give the raw value 3.
    EXPECT_EQ(flags.value(), 3);
    FrameType taken(std::move(flags));
    EXPECT_EQ(taken.value(), 3);
    EXPECT_EQ(flags, FrameType::none);

    kx::media::SequenceNumber key(1234567890123);
    kx::media::SequenceNumber takenKey;
    takenKey = std::move(key);
    EXPECT_EQ(takenKey.count(), 1234567890123);
    // A moved-from key reads 0, as a moved-from FourCC reads none.
    EXPECT_EQ(key.count(), 0);
}

} // namespace
