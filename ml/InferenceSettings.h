// The attribute values of one object that user-model inference reads: @mlmodel, @mlcompute
// and @mlinput, and the layer that runs the model.
#pragma once

#include "ml/ActionToken.h"
#include "ml/Inference.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace kx {

struct InferenceSettings {
    std::filesystem::path model;
    // @mlcompute's provider and device as its handler resolved them.
    std::string_view compute;
    std::string_view device;
    // @mlinput: the input image's name, then the program.
    std::vector<ActionToken> input;
    // What the pipeline calls for inference, from the layer that provides it: the maker of
    // user-model sessions (the body-tracking model is the started device's). A pipeline
    // asked for a feature whose provider is missing is not built.
    std::shared_ptr<const InferenceEngine> engine;
};

} // namespace kx
