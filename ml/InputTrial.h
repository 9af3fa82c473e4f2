// What open checks of a user model and of the program that prepares its input, before the
// camera's first picture: that the model requires no input besides the one the box feeds,
// and that the program, tried on blank pictures such as the colour camera sends, makes what
// the model declares it takes. The model itself is not run: a model that fails on an input it
// declares is the model's, and costs the results it fails on.
#pragma once

#include "ml/Actions.h"
#include "ml/Inference.h"

#include <opencv2/core/types.hpp>

#include <filesystem>

namespace kx {

// Throws std::runtime_error, in this order:
// - "Invalid @mlmodel: model FILE requires input NAME (WHAT), which the box does not feed:
//   ..." for a model with an input of 4 dimensions that requires another input besides;
// - for a `colour` size that is not empty (none is tried on an empty one): "Invalid @mlinput:
//   its steps fail on ..." (stepsFailRefusal) when they fail on every picture the camera may
//   send, and "Invalid @mlinput: its steps make ..." (stepsMakeRefusal) when what they make
//   is not what the model takes, or the model has no input of 4 dimensions. Steps that fail
//   in one encoding only are left to the pictures: the camera's own say which it sends.
// `model` names the model's file in what is said.
void tryUserModel(const InferenceRunner& runner, const ActionList& actions, cv::Size colour,
                  const std::filesystem::path& model);

} // namespace kx
