// User-model inference as the capture pipeline uses it: the @mlinput steps that prepare the
// colour image, and one session of the model on one execution device.
#pragma once

#include "media/UMatmeta.h"
#include "ml/Actions.h"
#include "ml/ModelLedger.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx {

// What a model declares of the input the box feeds it, as its session reads it.
struct DeclaredInput {
    // The name of its element type ("float32", "int64"), and the image depth of that type;
    // none for a type no image holds.
    std::string elementType;
    std::optional<int> depth;
    // Its dimensions, outermost first; -1 for a symbolic one, which takes any size.
    std::vector<std::int64_t> shape;
};

// An input that the model requires and the box does not feed: its name, and what the model
// declares of it ("a float32 tensor of 1x2x2", "a sequence").
struct UnfedInput {
    std::string name;
    std::string declared;
    bool operator==(const UnfedInput&) const = default;
};

// One model on one execution device.
class InferenceRunner {
public:
    // The frames of one run, each under its output's name, in output order.
    using NamedFrames = std::vector<std::pair<std::string, cv::UMatmeta>>;

    virtual ~InferenceRunner() = default;
    // A frame over each output tensor that the box can send, in output order; the frames
    // keep their tensors alive. An output it cannot send (of a kind, element type or rank a
    // dictionary does not hold, or larger than it takes) is left out, in the ledger.
    virtual NamedFrames run(std::span<const cv::UMatmeta> inputs) = 0;
    // The input the box feeds; none when the model has no input the box can feed (a tensor
    // of 4 dimensions).
    virtual std::optional<DeclaredInput> declaredInput() const = 0;
    // The inputs the model requires besides the one the box feeds, in the model's order: a
    // run would leave them without a value. An input the model gives a value of its own (an
    // initializer), or of optional type, is not required.
    virtual std::vector<UnfedInput> unfedInputs() const = 0;
    // What is said of the model's results that do not go out whole, for the runner's life:
    // the outputs found unsendable when the session was made or in a run, and what its
    // owner records.
    virtual ModelLedger& ledger() = 0;
};

// What the pipeline asks of the inference layer when it is built with a user model.
class InferenceEngine {
public:
    virtual ~InferenceEngine() = default;
    // The steps of an @mlinput program (its values after the first); throws on a bad one.
    virtual ActionList parseActions(std::span<const ActionToken> program) const = 0;
    // A session of `model` on the provider and device of @mlcompute; throws when it cannot
    // be made.
    virtual std::unique_ptr<InferenceRunner> makeRunner(const std::filesystem::path& model,
                                                        std::string_view provider,
                                                        std::string_view device) const = 0;
};

} // namespace kx
