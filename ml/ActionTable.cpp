// The 30 actions: for each, the parameter it takes and the image operation its step runs.
#include "ml/Actions.h"

#include "media/FourCC.h"
#include "ml/ActionErrors.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx {

namespace {

using media::FourCC;
using media::SizeBase;
namespace fourcc = media::fourcc;

// The actions without a parameter take only the empty alternative.
void requireNone(const ActionParameter& parameter)
{
    static_cast<void>(std::get<std::monostate>(parameter));
}

// Per-channel arithmetic with the four numbers (channel i uses number i).
template <class Operation>
ActionDefinition arithmetic(Operation operation)
{
    return {actionParameter::numbers, [operation](const ActionParameter& parameter) -> Action {
                const cv::Scalar value = std::get<cv::Scalar>(parameter);
                return [operation, value](const cv::UMatmeta& frame, const media::Transcoder&) {
                    return operation(frame, value);
                };
            }};
}

// The frame's own format with another element depth.
ActionDefinition elementType(int depth)
{
    return {actionParameter::none, [depth](const ActionParameter& parameter) -> Action {
                requireNone(parameter);
                return [depth](const cv::UMatmeta& frame, const media::Transcoder& transcoder) {
                    return frame.convert(transcoder, frame.fourcc(), depth);
                };
            }};
}

// As elementType, normalising between 8-bit and floating-point elements after the word "norm".
ActionDefinition elementTypeWithNorm(std::string_view name, int depth)
{
    return {actionParameter::text, [name, depth](const ActionParameter& parameter) -> Action {
                const std::string_view word = std::get<std::string_view>(parameter);
                if (!word.empty() && word != "norm")
                    throwInvalidParameter(name, word);
                const bool normalise = !word.empty();
                return [depth, normalise](const cv::UMatmeta& frame, const media::Transcoder& transcoder) {
                    return frame.convert(transcoder, frame.fourcc(), depth, normalise);
                };
            }};
}

// Another pixel format or tensor layout, element depth kept; a JPEG frame is decoded by the
// transcoder's decoder when it has one.
ActionDefinition layout(FourCC target)
{
    return {actionParameter::none, [target](const ActionParameter& parameter) -> Action {
                requireNone(parameter);
                return [target](const cv::UMatmeta& frame, const media::Transcoder& transcoder) {
                    return frame.convert(transcoder, target);
                };
            }};
}

// A box of positive width and height that ends inside the 32-bit range: beyond it the image
// library's own bounds test of a region would overflow, and such a box fits no image anyway.
void requireArea(std::string_view name, const cv::Rect& box)
{
    if (box.width <= 0 || box.height <= 0)
        throwInvalidParameter(name, "roi empty");
    if (std::int64_t{box.x} + box.width > INT_MAX || std::int64_t{box.y} + box.height > INT_MAX)
        throwOutOfRange(name, fmt::format("{} {} {} {}", box.x, box.y, box.width, box.height),
                        "boxes whose right and bottom edges lie at most at 2147483647");
}

// The largest side an output size may have. A model's input is a few hundred pixels a side;
// a patch's typo (a size of 100000 by 100000) would otherwise ask for tens of gigabytes on
// every frame, which ends in the allocator rather than in a refusal.
constexpr int largestSide = 8192;

void requireSize(std::string_view name, SizeBase<int> size)
{
    if (size.width > largestSide || size.height > largestSide)
        throwInvalidParameter(name, fmt::format("{}x{}", size.width, size.height));
}

ActionDefinition crop()
{
    return {actionParameter::box, [](const ActionParameter& parameter) -> Action {
                const cv::Rect box = std::get<cv::Rect>(parameter);
                requireArea("crop", box);
                return [box](const cv::UMatmeta& frame, const media::Transcoder&) { return frame.crop(box); };
            }};
}

// Fill-crop (pad false) or letterbox (pad true) into the size, of the whole frame or, with a
// box, of that part of it.
ActionDefinition fit(std::string_view name, bool pad)
{
    return {actionParameter::boxAndSize, [name, pad](const ActionParameter& parameter) -> Action {
                const auto& boxAndSize = std::get<std::pair<cv::Rect, SizeBase<int>>>(parameter);
                const cv::Rect box = boxAndSize.first;
                const SizeBase<int> size = boxAndSize.second;
                requireSize(name, size);
                if (box == cv::Rect())
                    return [size, pad](const cv::UMatmeta& frame, const media::Transcoder&) {
                        return frame.cropCenterResize(size, pad);
                    };
                requireArea(name, box);
                return [box, size, pad](const cv::UMatmeta& frame, const media::Transcoder&) {
                    return frame.crop(box).cropCenterResize(size, pad);
                };
            }};
}

ActionDefinition resize()
{
    return {actionParameter::size, [](const ActionParameter& parameter) -> Action {
                const SizeBase<int> size = std::get<SizeBase<int>>(parameter);
                requireSize("resize", size);
                return [size](const cv::UMatmeta& frame, const media::Transcoder&) { return frame.resize(size); };
            }};
}

ActionDefinition flip(int flipCode)
{
    return {actionParameter::none, [flipCode](const ActionParameter& parameter) -> Action {
                requireNone(parameter);
                return [flipCode](const cv::UMatmeta& frame, const media::Transcoder&) { return frame.flip(flipCode); };
            }};
}

// The first number plus 0.45, truncated toward zero (89.6 turns by 90). Clamped to the int
// range first, where any angle is one the rotation refuses.
int rotationAngle(double degrees)
{
    if (std::isnan(degrees))
        throwOutOfRange("rotate", degrees, "numbers, not NaN");
    return static_cast<int>(std::clamp(degrees + 0.45, double{INT_MIN}, double{INT_MAX}));
}

ActionDefinition rotate()
{
    return {actionParameter::numbers, [](const ActionParameter& parameter) -> Action {
                const int angle = rotationAngle(std::get<cv::Scalar>(parameter)[0]);
                return [angle](const cv::UMatmeta& frame, const media::Transcoder&) { return frame.rotate(angle); };
            }};
}

ActionTable makeActionTable()
{
    using Frame = cv::UMatmeta;
    return {
        {"add", arithmetic([](const Frame& frame, const cv::Scalar& value) { return frame.add(value); })},
        {"sub", arithmetic([](const Frame& frame, const cv::Scalar& value) { return frame.subtract(value); })},
        {"mul", arithmetic([](const Frame& frame, const cv::Scalar& value) { return frame.multiply(value, 1); })},
        {"div", arithmetic([](const Frame& frame, const cv::Scalar& value) { return frame.divide(value, 1); })},
        {"int8", elementType(CV_8S)},
        {"int16", elementType(CV_16S)},
        {"uint16", elementType(CV_16U)},
        {"int32", elementType(CV_32S)},
        {"uint8", elementTypeWithNorm("uint8", CV_8U)},
        {"char", elementTypeWithNorm("char", CV_8U)},
        {"float16", elementTypeWithNorm("float16", CV_16F)},
        {"float32", elementTypeWithNorm("float32", CV_32F)},
        {"float64", elementTypeWithNorm("float64", CV_64F)},
        {"rgb", layout(fourcc::rgb)},
        {"rgba", layout(fourcc::rgba)},
        {"argb", layout(fourcc::argb)},
        {"bgr", layout(fourcc::bgr)},
        {"bgra", layout(fourcc::bgra)},
        {"grey", layout(fourcc::grey)},
        {"uyvy", layout(fourcc::uyvy)},
        {"ycbcr", layout(fourcc::uyvy)},
        {"nchw", layout(fourcc::nchw)},
        {"nhwc", layout(fourcc::nhwc)},
        {"crop", crop()},
        {"centercrop", fit("centercrop", false)},
        {"padcrop", fit("padcrop", true)},
        {"resize", resize()},
        {"flipx", flip(1)},
        {"flipy", flip(0)},
        {"rotate", rotate()},
    };
}

} // namespace

const ActionTable& actionTable()
{
    static const ActionTable table = makeActionTable();
    return table;
}

const ActionTable& Actions = actionTable();

std::string actionUsage(std::string_view action)
{
    const auto entry = actionTable().find(action);
    if (entry == actionTable().end())
        return {};
    switch (entry->second.parameter) {
    case actionParameter::none: return fmt::format("{} takes no parameter", action);
    case actionParameter::numbers:
        if (action == "rotate")
            return "rotate takes 0, 90, 180 or 270";
        return fmt::format("{} takes 1 to 4 numbers, one per channel, e.g. {} 0.5 0.5 0.5", action, action);
    case actionParameter::size: return fmt::format("{} takes WIDTH HEIGHT, e.g. {} 256 160", action, action);
    case actionParameter::box:
        return fmt::format("{} takes xyxy, xywh or cxywh and four whole numbers, e.g. {} xywh 0 0 640 480", action,
                           action);
    case actionParameter::boxAndSize:
        return fmt::format("{} takes an optional box (xyxy, xywh or cxywh and four whole numbers) and its size from "
                           "the resize after it, e.g. {} resize 256 160",
                           action, action);
    case actionParameter::text: return fmt::format("{} takes no parameter or norm", action);
    default: return {};
    }
}

std::string actionNames()
{
    std::vector<std::string_view> names;
    for (const auto& [name, definition] : actionTable())
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return fmt::format("{}", fmt::join(names, ", "));
}

} // namespace kx
