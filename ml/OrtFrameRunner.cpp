/*
 * Turns an OrtInferenceRunner into a runner whose outputs are named frames. Construction reads the
 * first fed input's declaration and the inputs a one-frame run leaves empty. It also settles which
 * outputs to ask for and records the rest in the ledger. Each run asks only for those outputs. It
 * then drops results that prove unsendable or too large for a dictionary, again recording why in
 * the ledger.
 */
#include "ml/OrtFrameRunner.h"

#include "media/TensorDocument.h"
#include "ml/TensorConversion.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

namespace kx {

namespace {

std::optional<DeclaredInput> firstFedInput(const OrtInferenceRunner& session)
{
    // A model with no 4-D tensor input has no fed input to describe.
    if (session.inputNames().empty())
        return std::nullopt;
    const Ort::TypeInfo declared = session.inputTypeInfo(0);
    const auto info = declared.GetTensorTypeAndShapeInfo(); // a view of `declared`
    const ONNXTensorElementDataType type = info.GetElementType();
    return DeclaredInput{elementTypeName(type), imageDepth(type), info.GetShape()};
}

// The inputs a run of the box's one frame leaves without a value.
std::vector<UnfedInput> unfedInputsOf(const OrtInferenceRunner& session)
{
    std::vector<UnfedInput> unfed;
    for (const std::size_t position : session.unfedInputs(1))
        unfed.push_back({session.modelInputName(position), declaredForm(session.modelInputTypeInfo(position))});
    return unfed;
}

// Why an output is not sent, and what the box sends instead.
std::string leftOutBecause(const std::string& reason)
{
    return fmt::format("{}; {}", reason, sendableOutputs());
}

} // namespace

OrtFrameRunner::OrtFrameRunner(std::unique_ptr<OrtInferenceRunner> session, const std::filesystem::path& model)
    : session_(std::move(session)), ledger_(model)
{
    if (!session_)
        throw std::invalid_argument("OrtFrameRunner needs a session");
    declared_ = firstFedInput(*session_);
    unfed_ = unfedInputsOf(*session_);
    const std::vector<std::string>& names = session_->outputNames();
    // The reserve is sized for every output, so push_back never reallocates asked_. A reallocation
    // could move short strings' inline buffers and leave askedPtrs_ dangling.
    asked_.reserve(names.size()); // the pointers point into these strings
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Outputs refused on their declaration are never requested, so the runtime does not
        // produce them.
        if (const auto reason = unsendableOutput(session_->outputTypeInfo(i))) {
            ledger_.leaveOut(names[i], leftOutBecause(*reason));
            continue;
        }
        asked_.push_back(names[i]);
        askedPtrs_.push_back(asked_.back().c_str());
    }
}

InferenceRunner::NamedFrames OrtFrameRunner::run(std::span<const cv::UMatmeta> inputs)
{
    NamedFrames frames;
    if (askedPtrs_.empty())
        return frames;
    // Results come back in askedPtrs_ order, so tensors[i] belongs to asked_[i].
    std::vector<Ort::Value> tensors = session_->run(inputs, askedPtrs_);
    frames.reserve(tensors.size());
    for (std::size_t i = 0; i < tensors.size() && i < asked_.size(); ++i) {
        // A declaration without dimensions may still give a scalar.
        if (const auto reason = unsendableOutput(tensors[i])) {
            ledger_.leaveOut(asked_[i], leftOutBecause(*reason));
            continue;
        }
        // The shared_ptr keeps the tensor's memory alive for as long as any copy of the frame
        // exists.
        cv::UMatmeta frame(std::make_shared<Ort::Value>(std::move(tensors[i])));
        // Only a run tells how large a result is.
        if (!media::fitsDictionary(frame)) {
            const std::size_t elements = media::tensorElements(frame);
            // The byte count is elements times the size of one element: 1,000,000 float elements
            // give 4,000,000 bytes.
            ledger_.leaveOut(asked_[i], fmt::format("it has {} elements, {} bytes, and a dictionary takes at most {} "
                                                    "elements",
                                                    elements, elements * frame.image.elemSize1(),
                                                    media::maxDictionaryElements));
            continue;
        }
        frames.emplace_back(asked_[i], std::move(frame));
    }
    return frames;
}

} // namespace kx
