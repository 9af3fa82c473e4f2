// What programs parse into how many steps, and which ones are refused with what.
#include "ml/Actions.h"

#include "Programs.h"
#include "support/ErrorText.h"

#include <gsl/narrow>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kx::ActionParameter;
using kx::parseActions;
using kx::test::describeProgram;
using kx::test::program;
using kx::NoValue;
using Values = std::vector<kx::ActionToken>;

// NaN is refused both where a number is added and where an angle is given.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// 2^63 - 1 has no exact double, so it is refused below.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

TEST(ActionParser, ProgramsBecomeOneStepPerAction)
{
    struct Case {
        Values program;
        std::size_t steps;
    };
    // A centercrop or padcrop takes its size from the next resize, even past other actions, and
    // the pair counts as one step: rgb, crop with resize, int32, nchw make 4.
    const Case cases[] = {
        {{}, 0},
        {program("rgb", "centercrop", "resize", 256, 160, "int32", "nchw"), 4},
        {program("centercrop", "float32", "resize", 256, 160), 2},
        {program("centercrop", "xywh", 10, 10, 100, 100, "resize", 256, 160), 1},
        {program("padcrop", "resize", "8x8", "flipx", "centercrop", "resize", 4, 4), 3},
        {program("centercrop", "nonsense", 1, 2, 3, 4, "resize", 8, 8), 1}, // unknown format: box dropped
        {program("resize", 8, 8, "resize", 4, 4), 2},
        {program("add", 1, 2, 3, 4, "sub", 1.5, "mul", "1x2", "3x4", "div", "2x2", 1), 4},
        {program("float32", "norm", "uint8", "char", "float16", "float64", "norm"), 5},
        {program("float32", "nchw"), 2}, // an action name is not the text parameter
        {program("int8", "int16", "uint16", "int32", "rgba", "argb", "bgr", "bgra", "grey", "uyvy", "ycbcr",
                 "nhwc", "flipx", "flipy"),
         14},
        {program("crop", "xyxy", 10, 10, 0, 0, "crop", "cxywh", "50x50", 21, 21, "rotate", 89.6), 3},
        {program("rotate", -90), 1}, // refused by the rotation, when applied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describeProgram(c.program));
        EXPECT_EQ(parseActions(c.program).size(), c.steps);
    }
}

TEST(ActionParser, RefusesWithTheActionAndTheOffendingPart)
{
    struct Case {
        Values program;
        std::string error;
    };
    // Names are case-sensitive, and a number or a value without text in a name position is refused
    // with its printed form.
    const Case cases[] = {
        // Names.
        {program("Rgb"), "Invalid action Rgb"},
        {program(2.5), "Invalid action 2.5"},
        {program(0.1), "Invalid action 0.1"},
        {program(5), "Invalid action 5"},
        {program(NoValue::empty), "Invalid action <empty>"},
        {program(NoValue::pointer), "Invalid action <pointer>"},
        {program("add", 1, 2, 3, 4, 5), "Invalid action 5"},
        {program("add", 1, NoValue::empty), "Invalid action <empty>"},
        {program("rgb", "foo"), "Invalid action foo"},
        {program("add", 1, "99999999999x5"), "Invalid action 99999999999x5"},
        // Numbers.
        {program("add"), "Invalid add parameter(s) missing"},
        {program("rotate", "rgb"), "Invalid rotate parameter(s) missing"},
        {program("add", 1, 2, 3, "4x5"), "Invalid add parameter(s) 4x5"},
        {program("mul", "1x2", 3, "4x5"), "Invalid mul parameter(s) 4x5"},
        // Sizes.
        {program("resize"), "Invalid resize parameter(s) missing"},
        {program("resize", 256), "Invalid resize parameter(s) missing"},
        {program("resize", 256, "x160"), "Invalid resize parameter(s) missing"},
        {program("resize", 10, "20x30"), "Invalid resize parameter(s) 20x30"},
        {program("resize", 256, "rgb"), "Invalid resize parameter(s) missing"},
        {program("resize", 100000, 100000), "Invalid resize parameter(s) 100000x100000"},
        {program("resize", 8193, 1), "Invalid resize parameter(s) 8193x1"},
        {program("resize", "256x2147483647"), "Invalid resize parameter(s) 256x2147483647"},
        {program("centercrop", "resize", 1, 8193), "Invalid centercrop parameter(s) 1x8193"},
        {program("padcrop", "xywh", 0, 0, 8, 8, "resize", 9000, 9000), "Invalid padcrop parameter(s) 9000x9000"},
        // Boxes.
        {program("crop", 0, 0, 10, 10), "Invalid crop parameter(s) missing"},
        {program("crop"), "Invalid crop parameter(s) missing"},
        {program("crop", "rgb"), "Invalid crop parameter(s) missing"},
        {program("crop", "foo", 1, 2, 3, 4), "Invalid crop parameter(s) foo"},
        {program("crop", "foo"), "Invalid crop parameter(s) missing"},
        {program("crop", "xywh", 1, 2, 3), "Invalid crop parameter(s) missing"},
        {program("crop", "xywh", 0, 0, 0, 10), "Invalid crop parameter(s) roi empty"},
        {program("crop", "xywh", 0, 0, 10, -1), "Invalid crop parameter(s) roi empty"},
        {program("crop", "xywh", "1x2", 3, "4x5"), "Invalid crop parameter(s) 4x5"},
        {program("centercrop", "xywh", 5, 5, 0, 0, "resize", 8, 8), "Invalid centercrop parameter(s) roi empty"},
        {program("padcrop", "xywh", 5, 5, 10), "Invalid padcrop parameter(s) missing"},
        // Text.
        {program("float32", "NORM"), "Invalid float32 parameter(s) NORM"},
        {program("char", "normalise"), "Invalid char parameter(s) normalise"},
        // Crops waiting for their size.
        {program("centercrop"), "Invalid centercrop parameter(s) missing size"},
        {program("rgb", "padcrop", "float32"), "Invalid padcrop parameter(s) missing size"},
        {program("centercrop", "padcrop", "resize", 8, 8), "Invalid centercrop parameter(s) missing size"},
        {program("centercrop", "xywh", 10, 10, 100, 100), "Invalid centercrop parameter(s) missing size"},
        {program("padcrop", "resize", 8, 8, "centercrop"), "Invalid centercrop parameter(s) missing size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describeProgram(c.program));
        kx::test::expectError<std::invalid_argument>([&] { parseActions(c.program); }, c.error);
    }
}

TEST(ActionParser, RefusesNumbersThatDoNotFitTheirParameter)
{
    // Each of these throws gsl::narrowing_error rather than invalid_argument.
    const Values cases[] = {
        program("add", nan),
        program("rotate", nan),
        program("add", int64Max),
        program("add", std::int64_t{(1LL << 53) + 1}),
        program("resize", 256.5, 160),
        program("resize", 256, std::int64_t{1} << 31),
        program("resize", 2147483648.0, 160),
        program("resize", -2147483649.0, 160),
        program("resize", 1e300, 160),
        program("resize", infinity, 160),
        program("resize", nan, 160),
        program("crop", "xywh", 0, 0, 10, 0.5),
        // Boxes whose extents or ends leave 32 bits.
        program("crop", "xyxy", -2147483647 - 1, 0, 2147483647, 10),
        program("crop", "cxywh", -2147483647 - 1, 0, 100, 10),
        program("crop", "xywh", 2000000000, 0, 2000000000, 10),
        program("centercrop", "xywh", 0, 2000000000, 10, 2000000000, "resize", 8, 8),
    };
    for (const auto& values : cases) {
        SCOPED_TRACE(describeProgram(values));
        EXPECT_THROW(parseActions(values), gsl::narrowing_error);
    }
    // The largest exact integers are fine.
    EXPECT_EQ(parseActions(program("add", std::int64_t{1LL << 53}, -(std::int64_t{1} << 62), infinity)).size(), 1u);
    // A size fits its 32 bits, and then the largest side a size may have.
    EXPECT_EQ(parseActions(program("resize", 8192, 8192.0)).size(), 1u);
}

TEST(ActionTable, HoldsThirtyActionsWhoseFactoriesCheckTheirParameter)
{
    // Actions and actionTable() are one object, not a copy.
    ASSERT_EQ(kx::Actions.size(), 30u);
    ASSERT_EQ(&kx::Actions, &kx::actionTable());
    // definition.parameter is an index into this list: no parameter, a scalar, a size, a box, a
    // box with a size, and text.
    const ActionParameter parameters[] = {
        std::monostate{},
        cv::Scalar(90),
        kx::media::SizeBase<int>{8, 8},
        cv::Rect(0, 0, 4, 4),
        std::pair{cv::Rect(), kx::media::SizeBase<int>{8, 8}},
        std::string_view(),
    };
    for (const auto& [name, definition] : kx::Actions) {
        SCOPED_TRACE(std::string(name));
        ASSERT_LT(definition.parameter, std::size(parameters));
        for (std::size_t i = 0; i < std::size(parameters); ++i) {
            // The factory accepts only its own alternative and throws bad_variant_access for the
            // five others.
            if (i == definition.parameter)
                EXPECT_TRUE(definition.factory(parameters[i]));
            else
                EXPECT_THROW(definition.factory(parameters[i]), std::bad_variant_access);
        }
    }
}

TEST(ActionTable, NamesAreExact)
{
    // Lookup is exact: no case folding, no trimming, no prefixes or near spellings.
    for (const std::string_view name : {"RGB", "Resize", "rgb ", "", "float", "flip", "ycrcb"})
        EXPECT_FALSE(kx::Actions.contains(name)) << name;
    for (const std::string_view name : {"centercrop", "padcrop", "ycbcr", "char", "flipy", "nhwc"})
        EXPECT_TRUE(kx::Actions.contains(name)) << name;
}

} // namespace
