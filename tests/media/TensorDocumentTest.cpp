// Inference tensors written as JSON text, set beside the JSON library's own document of
// values dumped as compact text: the same bytes, for the values where writers differ, for
// every element type, for the names of the outputs and for the shapes a tensor can have.
#include "media/JsonText.h"
#include "media/TensorDocument.h"

#include "support/ErrorText.h"
#include "support/TensorDom.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <opencv2/core.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using kx::media::NamedTensors;
using kx::media::tensorSetText;
using kx::test::domSetText;

// With this handler, the library's dump turns bytes that are not valid UTF-8 into the replacement
// character instead of throwing, so the broken names below can be compared.
constexpr auto replace = nlohmann::json::error_handler_t::replace;

// Copies the values into a fresh frame image, so the tensor does not share the caller's pixels;
// row() relies on this because its vector dies on return.
cv::UMatmeta tensor(const cv::Mat& values)
{
    cv::UMatmeta frame;
    values.copyTo(frame.image);
    return frame;
}

// The Mat header reads values.data() as elements of `type`, so the type must have T's size, for
// example CV_16F with cv::float16_t.
template <class T>
cv::UMatmeta row(int type, std::vector<T> values)
{
    return tensor(cv::Mat(1, static_cast<int>(values.size()), type, values.data()));
}

// Builds a float from an exact bit pattern, which reaches values no decimal literal names
// precisely.
float floatOfBits(std::uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

cv::float16_t halfOfBits(std::uint16_t bits)
{
    return cv::float16_t::fromBits(bits);
}

// What both writers make of one set.
void expectSameText(const NamedTensors& set, const std::string& what)
{
    // Fails the row if our writer gives no text, then compares it byte for byte with the library
    // writing the same set through domSetText under the replace handler.
    const auto ours = tensorSetText(set);
    ASSERT_TRUE(ours.has_value()) << what;
    EXPECT_EQ(*ours, domSetText(set, replace)) << what;
}

TEST(TensorDocument, IsTheLibrarysTextWhereWritersDiffer)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
    constexpr float inff = std::numeric_limits<float>::infinity();
    struct Row {
        const char* what;
        cv::UMatmeta frame;
    };
    const std::vector<Row> rows{
        {"integral floats keep their .0", row<float>(CV_32F, {0.0f, 1.0f, -3.0f, 640.0f, 16777216.0f})},
        {"integral doubles up to fifteen places", row<double>(CV_64F, {1e14, 123456789012345.0, 999999999999999.0})},
        {"sixteen places and more as exponents", row<double>(CV_64F, {1e15, 1234567890123456.0, 1e21, 1e300})},
        {"a float widened to a double", row<float>(CV_32F, {0.1f, 0.2f, 1.0f / 3.0f, 639.99994f, 1e-3f})},
        {"the double's own shortest", row<double>(CV_64F, {0.1, 1.0 / 3.0, 2.5e-3, 123.456})},
        {"small numbers", row<double>(CV_64F, {0.001, 0.0001, 0.00001, 1.5e-7, 1e-300, 5e-324})},
        {"the ends of float", row<float>(CV_32F, {std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                                                  std::numeric_limits<float>::denorm_min(), -1.17549e-38f})},
        {"the ends of double", row<double>(CV_64F, {std::numeric_limits<double>::min(),
                                                    std::numeric_limits<double>::max(), -2.2250738585072009e-308})},
        // Grisu2 gives these a last digit that is not the nearest (the shortest writers say
        // ...793e-39 and 4.690046467904196e-39).
        {"digits that are not the shortest", row<float>(CV_32F, {floatOfBits(0x00233fa1), floatOfBits(0x003311f1),
                                                                  floatOfBits(0x009b4f45), floatOfBits(0x00ba6f7b)})},
        {"negative zero", row<float>(CV_32F, {-0.0f, 0.0f})},
        {"not a number and the infinities", row<float>(CV_32F, {nanf, inff, -inff, 1.0f})},
        {"not a number and the infinities of double", row<double>(CV_64F, {nan, inf, -inf})},
        {"uint8", row<std::uint8_t>(CV_8U, {0, 9, 10, 99, 100, 255})},
        {"int8", row<std::int8_t>(CV_8S, {-128, -1, 0, 127})},
        {"uint16", row<std::uint16_t>(CV_16U, {0, 1000, 65535})},
        {"int16", row<std::int16_t>(CV_16S, {-32768, -10, 32767})},
        {"int32", row<std::int32_t>(CV_32S, {std::numeric_limits<std::int32_t>::min(), -1, 0, 1000000000,
                                             std::numeric_limits<std::int32_t>::max()})},
        {"float16, made single precision exactly",
         row<cv::float16_t>(CV_16F, {cv::float16_t(1.0f), cv::float16_t(0.5f), cv::float16_t(-65504.0f),
                                     cv::float16_t(0.1f), halfOfBits(0x0001), halfOfBits(0x8000), halfOfBits(0x7C00),
                                     halfOfBits(0x7E00)})},
    };
    // Each row is written alone under the name "out", so a mismatch is reported with that row's
    // label. The check after the loop shows the widening: 0.1f prints as 0.10000000149011612, and
    // NaN prints as null.
    for (const auto& r : rows)
        expectSameText({{"out", r.frame}}, r.what);

    // What the rows stand for, as a dictionary reads it: 1.0 is a float, not an int.
    EXPECT_EQ(*tensorSetText({{"out", row<float>(CV_32F, {1.0f, 0.1f, -0.0f, nanf, 1e-5f, 1e15f})}}),
              R"({"out":{"$schema":"kx-nd-tensor","data":[1.0,0.10000000149011612,-0.0,null,)"
              R"(9.999999747378752e-06,999999986991104.0],"shape":[1,6],"type":"float32"}})");
}

// Keys are compared as the library orders them, by raw bytes. For example "B" (0x42) sorts before
// "a" (0x61) and "b", and the two-byte é sorts after all of them.
TEST(TensorDocument, NamesAreEscapedAndSortedAsTheLibraryDoes)
{
    const cv::UMatmeta one = row<std::uint8_t>(CV_8U, {1});
    const cv::UMatmeta two = row<std::uint8_t>(CV_8U, {2});
    struct Row {
        const char* what;
        NamedTensors set;
    };
    // The control-character name is built with an explicit length, and the NUL name with
    // std::string(1, '\0'); built from a C string, that name would end at the NUL and be empty.
    const std::vector<Row> rows{
        {"quote and backslash", {{"a\"b\\c", one}}},
        {"control characters", {{std::string("\b\t\n\f\r\x01\x1f\x7f", 8), one}, {std::string(1, '\0'), two}}},
        {"UTF-8 as it is", {{"d\xC3\xA9tections", one}, {"\xF0\x9F\x98\x80", two}}},
        {"bytes in their order, not by letters", {{"b", one}, {"B", two}, {"\xC3\xA9", one}, {"a", two}}},
        {"an empty name", {{"", one}}},
        {"the first tensor of a name", {{"x", one}, {"y", two}, {"x", two}}},
        {"a byte that starts nothing", {{"a\xFF" "b", one}, {"\x80", two}}},
        {"a sequence cut short", {{"a\xE2\x82" "b", one}, {"\xF0\x9F\x98", two}}},
        {"an overlong form and a surrogate", {{"\xC0\xAF", one}, {"\xE0\x80\xAF", two}, {"\xED\xA0\x80", one}}},
        {"beyond U+10FFFF", {{"\xF4\x90\x80\x80", one}, {"\xF5\x80", two}}},
    };
    for (const auto& r : rows)
        expectSameText(r.set, r.what);
    // A name that is just a quote must come out escaped as \" inside the key.
    EXPECT_EQ(*tensorSetText({{"\"", one}}), R"({"\"":{"$schema":"kx-nd-tensor","data":[1],"shape":[1,1],"type":"uint8"}})");
}

// Numbers and names beyond the rows: a sweep of float bit patterns widened to doubles, of
// doubles of every exponent, and random strings of bytes that UTF-8 gives meaning to.
TEST(TensorDocument, NumbersAndNamesAreTheLibrarysOverASweep)
{
    // writeJsonNumber writes into this buffer of jsonNumberRoom chars, and what it returns bounds
    // the text; each number must equal the library's compact dump of the same value.
    char text[kx::media::jsonNumberRoom];
    const auto expectNumber = [&](double value) {
        const std::string ours(text, kx::media::writeJsonNumber(text, value));
        ASSERT_EQ(ours, nlohmann::json(value).dump()) << std::hexfloat << value;
    };
    // Steps through the 32-bit float patterns 65521 apart, which gives 65552 samples from 0 to
    // 4294967071. Patterns that are NaN are included, and they must be written as null as the
    // library writes them.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521)
        expectNumber(floatOfBits(static_cast<std::uint32_t>(bits)));
    // For every binary exponent from 2^-1074 to 2^1023, checks the power, the double just below it
    // and the negated double just above it. At -1074 the value below is zero, and at 1023 the
    // target 2*power is infinity but the next double is still finite.
    for (int e = -1074; e <= 1023; ++e) {
        const double power = std::ldexp(1.0, e);
        expectNumber(power);
        expectNumber(std::nextafter(power, 0.0));
        expectNumber(-std::nextafter(power, 2 * power));
    }
    // The fixed seed makes any failure repeat. Random 64-bit patterns reinterpreted as doubles
    // also reach NaNs, infinities and subnormals.
    std::mt19937_64 random(33);
    for (int i = 0; i < 200000; ++i)
        expectNumber(std::bit_cast<double>(random()));
    // Integers go through the integer overloads at their extremes, where a signed minimum or the
    // unsigned maximum would be mishandled by a writer that negates or narrows.
    for (const std::int64_t value : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                                     std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(std::string(text, kx::media::writeJsonNumber(text, value)), nlohmann::json(value).dump());
    EXPECT_EQ(std::string(text, kx::media::writeJsonNumber(text, std::numeric_limits<std::uint64_t>::max())),
              nlohmann::json(std::numeric_limits<std::uint64_t>::max()).dump());

    const unsigned char alphabet[] = {'a', '"', '\\', 0x01, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                      0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<int> length(0, 7);
    // Random names of 0 to 7 bytes drawn from the alphabet are dumped by the library compactly
    // (indent -1) with ensure_ascii off, so valid UTF-8 stays as it is and only invalid bytes are
    // replaced.
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        for (int n = length(random); n > 0; --n)
            name.push_back(static_cast<char>(alphabet[pick(random)]));
        std::string ours;
        kx::media::appendJsonString(ours, name);
        ASSERT_EQ(ours, nlohmann::json(name).dump(-1, ' ', false, replace)) << testing::PrintToString(name);
    }
}

// A 1×17×3 float tensor whose 51 elements hold their own index. Index 4 is [0][1][1], so data[4]
// is 4.0 only if the last dimension varies fastest.
TEST(TensorDocument, ShapeListsEveryDimensionOutermostFirst)
{
    const int sizes[] = {1, 17, 3};
    cv::Mat values(3, sizes, CV_32F);
    for (int i = 0; i < 51; ++i)
        values.ptr<float>()[i] = static_cast<float>(i);
    const NamedTensors set{{"out", tensor(values)}};
    expectSameText(set, "three dimensions");
    const auto document = nlohmann::json::parse(*tensorSetText(set)).at("out");
    EXPECT_EQ(document["shape"].dump(), "[1,17,3]");
    ASSERT_EQ(document["data"].size(), 51u);
    EXPECT_EQ(document["data"][4], 4.0) << "row-major, last dimension fastest";
}

// A 2×3 image with two channels gives shape [2,3,2], and the 12 interleaved bytes appear in memory
// order.
TEST(TensorDocument, ChannelsAppearAsTheLastDimensionOfShapeAndData)
{
    cv::Mat values(2, 3, CV_8UC2);
    for (int i = 0; i < 12; ++i)
        values.data[i] = static_cast<std::uint8_t>(i);
    const NamedTensors set{{"out", tensor(values)}};
    expectSameText(set, "two channels");
    EXPECT_EQ(*tensorSetText(set),
              R"({"out":{"$schema":"kx-nd-tensor","data":[0,1,2,3,4,5,6,7,8,9,10,11],"shape":[2,3,2],"type":"uint8"}})");
}

TEST(TensorDocument, AViewOfPartOfAnImageWritesOnlyItsOwnElements)
{
    cv::Mat values(3, 4, CV_8U);
    for (int i = 0; i < 12; ++i)
        values.data[i] = static_cast<std::uint8_t>(i);
    cv::UMatmeta part = tensor(values);
    // The 2×2 region at column 1, row 1 of a 3×4 image of 0 to 11 holds 5, 6, 9 and 10. Its rows
    // are still 4 bytes apart, so the writer must skip the gap between them.
    part.image = part.image(cv::Rect(1, 1, 2, 2));
    expectSameText({{"out", part}}, "a view");
    EXPECT_EQ(*tensorSetText({{"out", part}}),
              R"({"out":{"$schema":"kx-nd-tensor","data":[5,6,9,10],"shape":[2,2],"type":"uint8"}})");
}

// A tensor without elements keeps the sizes and the element type its image has.
TEST(TensorDocument, AnEmptyTensorHasAnEmptyDataArray)
{
    // Sizes {1,0} give an image with no elements that still reports shape [1,0] and float32. A
    // default frame's empty image has no dimensions and depth CV_8U, hence shape [] and uint8.
    cv::UMatmeta empty;
    const int sizes[] = {1, 0};
    empty.image.create(2, sizes, CV_32F);
    expectSameText({{"out", empty}}, "no elements");
    EXPECT_EQ(*tensorSetText({{"out", empty}}),
              R"({"out":{"$schema":"kx-nd-tensor","data":[],"shape":[1,0],"type":"float32"}})");
    EXPECT_EQ(*tensorSetText({{"out", cv::UMatmeta{}}}),
              R"({"out":{"$schema":"kx-nd-tensor","data":[],"shape":[],"type":"uint8"}})");
}

// A dictionary takes a tensor of up to 2^22 elements, however many bytes (the runner leaves a
// larger one out of its results and says so); a set without a tensor has no text.
TEST(TensorDocument, ADictionaryTakesTensorsUpToItsLimit)
{
    // The limit counts elements, not bytes: exactly maxDictionaryElements fits, and one more does
    // not.
    const cv::UMatmeta largest = tensor(cv::Mat(1, static_cast<int>(kx::media::maxDictionaryElements), CV_8U, cv::Scalar(0)));
    const cv::UMatmeta larger =
        tensor(cv::Mat(1, static_cast<int>(kx::media::maxDictionaryElements) + 1, CV_8U, cv::Scalar(0)));
    EXPECT_TRUE(kx::media::fitsDictionary(largest));
    EXPECT_FALSE(kx::media::fitsDictionary(larger));
    // Half as many columns with two channels each gives the same element count, so that tensor
    // fits too.
    const cv::UMatmeta pairs = tensor(cv::Mat(1, static_cast<int>(kx::media::maxDictionaryElements) / 2, CV_32FC2));
    EXPECT_TRUE(kx::media::fitsDictionary(pairs));
    // An empty set yields no text at all rather than an empty object.
    EXPECT_FALSE(tensorSetText({}).has_value());
    EXPECT_TRUE(tensorSetText({{"largest", largest}}).has_value());
}

TEST(TensorDocument, AnUnknownElementDepthIsRefused)
{
    // A depth outside those the writer names throws domain_error with this text instead of
    // producing a type name.
    kx::test::expectError<std::domain_error>([] { kx::media::tensorTypeName(8); }, "Invalid tensor type");
}

} // namespace
