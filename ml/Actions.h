// The pre-processing action language: a short program of words and numbers (the @mlinput
// values after the first, or body tracking's fixed list) that turns a colour frame into a
// model's input, parsed once into steps that then run on every frame.
#pragma once

#include "media/SizeBase.h"
#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "ml/ActionToken.h"

#include <opencv2/core/types.hpp>

#include <cstddef>
#include <functional>
#include <type_traits>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kx {

// One pre-processing step: a new frame from its argument, which it leaves untouched. Its
// pixel-format and element-type changes go through the transcoder of the pipeline it runs in.
using Action = std::function<cv::UMatmeta(const cv::UMatmeta&, const media::Transcoder&)>;
// Applied front to back.
using ActionList = std::vector<Action>;

// What an action is made from; the alternatives' order is part of the table's contract.
using ActionParameter = std::variant<std::monostate,                 // none
                                     cv::Scalar_<double>,            // numbers: up to four
                                     media::SizeBase<int>,           // size: width, height
                                     cv::Rect_<int>,                 // box: x, y, width, height
                                     std::pair<cv::Rect_<int>, media::SizeBase<int>>, // box and size
                                     std::string_view>;              // text: one word

// The alternative of ActionParameter that each kind of action takes.
namespace actionParameter {
inline constexpr std::size_t none = 0;
inline constexpr std::size_t numbers = 1;
inline constexpr std::size_t size = 2;
inline constexpr std::size_t box = 3;
inline constexpr std::size_t boxAndSize = 4;
inline constexpr std::size_t text = 5;
} // namespace actionParameter

static_assert(std::variant_size_v<ActionParameter> == 6);
static_assert(std::is_same_v<std::variant_alternative_t<actionParameter::boxAndSize, ActionParameter>,
                             std::pair<cv::Rect_<int>, media::SizeBase<int>>>);
static_assert(std::is_same_v<std::variant_alternative_t<actionParameter::text, ActionParameter>,
                             std::string_view>);

// One entry of the table: the parameter alternative the action takes and the factory that
// checks such a parameter and makes the step. A factory given another alternative throws
// std::bad_variant_access.
struct ActionDefinition {
    std::size_t parameter = actionParameter::none;
    std::function<Action(const ActionParameter&)> factory;
};

// Action name (exact, case-sensitive) to its definition.
using ActionTable = std::unordered_map<std::string_view, ActionDefinition>;

// The 30 actions, built once and never changed; safe to read from any thread, also while
// other static objects are being built.
const ActionTable& actionTable();
// The same table under its usual name, bound at load.
extern const ActionTable& Actions;

// The steps of a program. Throws std::invalid_argument for an unknown action or a bad
// parameter, gsl::narrowing_error for a number that does not fit its parameter; no list
// is made then. Steps keep no views of the program's words.
ActionList parseActions(std::span<const ActionToken> program);

// The frame after every step of the list, each step on the previous step's result and
// converting through `transcoder`; the frame itself for an empty list. Pass a copy: frames
// share pixels.
inline cv::UMatmeta applyActions(const ActionList& actions, cv::UMatmeta frame, const media::Transcoder& transcoder)
{
    for (const Action& step : actions)
        frame = step(frame, transcoder);
    return frame;
}

} // namespace kx
