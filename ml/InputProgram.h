// The @mlinput value as a whole: its first value names the input picture, the rest is the
// program of steps that makes the model's input from it (Actions.h). What the box says of
// it is worded here, for its setter, the pipeline's set-up and the pipeline's stages alike.
#pragma once

#include "media/FourCC.h"
#include "ml/ActionToken.h"

#include <optional>
#include <span>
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

// "Invalid @mlinput: it is empty; " and mlinputForm.
std::string emptyProgramRefusal();

// The steps' failure on the colour picture in one encoding: the step's words as it gave them
// (OpenCV's, the transcoder's).
struct StepsFailure {
    media::FourCC format;
    std::string words;
};

// At open, steps that fail on each picture the colour camera may send: "Invalid @mlinput: its
// steps fail on the colour camera's nv12 and jpeg pictures: WORDS; " and mlinputForm where
// they fail alike, else "...: its steps fail on the colour camera's nv12 picture: WORDS, and
// on its jpeg picture: WORDS; " and mlinputForm.
std::string stepsFailRefusal(std::span<const StepsFailure> failures);

// On the camera's pictures, steps that open found working in another encoding: "Invalid
// @mlinput: its steps fail on the colour camera's FORMAT picture: WORDS; the sets they fail
// on go out without the model's outputs".
std::string stepsFailOnPicturesText(const StepsFailure& failure);

// At open, steps that make what the model does not take: "Invalid @mlinput: its steps make
// MADE, and TAKES; " and mlinputForm, with ": end them with nchw" before the "; " where what
// they make is no tensor of 4 dimensions (`laidOut` false). MADE and TAKES in the trial's
// words ("a float32 tensor of 1x3x6x8", "the model takes a float32 tensor of 1x3x3x4").
std::string stepsMakeRefusal(std::string_view made, std::string_view takes, bool laidOut);

} // namespace kx
