// The @mlinput value as a whole: its first value names the input picture, the rest is the
// program of steps that makes the model's input from it (Actions.h). What the box says of
// it is worded here, for its setter, the pipeline's set-up and the pipeline's stages alike.
#pragma once

#include "ml/ActionToken.h"

#include <optional>
#include <string>
#include <string_view>

namespace kx {

// What follows a refusal of @mlinput: what it takes.
inline constexpr std::string_view mlinputForm =
    "@mlinput takes the input's name, then the steps that make it from the colour picture, e.g. color rgb resize "
    "256 160 float32 nchw";

// The one input picture there is, which the first value names.
inline constexpr std::string_view colourInputName = "color";

// A value of a program as a refusal repeats it: an integer in decimal, a float in its
// shortest round-trip form, a word as it is, "<empty>" or "<pointer>"; a long word cut short
// (utility::echoed).
std::string describeValue(const ActionToken& value);

// None when `first` is the word color; else "Invalid @mlinput: it begins with X, not color:
// the input is the colour picture; e.g. color rgb resize 256 160 float32 nchw".
std::optional<std::string> inputNameRefusal(const ActionToken& first);

} // namespace kx
