/*
 * Converts a frame from its pixel format to a target format through a TranscodeTable. convert
 * looks up the row for the (source, target) pair with transcode, applyTranscodeSteps runs that
 * row's steps in order through a StepRunner, and convert then changes the depth if asked and
 * copies the source's format, frame type, sequence and time onto the result. Steps return frames
 * without metadata, which is why convert sets it last.
 */
#include "media/Transcode.h"

#include "media/Decoder.h"
#include "media/Transcoder.h"

#include <opencv2/imgproc.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::media {

namespace {

// Visits one TranscodeStep for one frame: a cvtColor code, a conversion function, or a decode
// function that also takes the decoder.
class StepRunner {
public:
    StepRunner(Decoder* decoder, const cv::UMatmeta& frame) : decoder_(decoder), frame_(frame) {}

    cv::UMatmeta operator()(int code) const
    {
        cv::UMatmeta result;
        // The result keeps the source's usage flags; only its image is set, so format and timing
        // come from convert.
        result.image = cv::UMat(frame_.image.usageFlags);
        cv::cvtColor(frame_.image, result.image, code);
        return result;
    }

    // An empty std::function is reported as an unknown step, not as std::bad_function_call.
    cv::UMatmeta operator()(const std::function<cv::UMatmeta(const cv::UMatmeta&)>& convert) const
    {
        if (!convert)
            throw unknownStep();
        return convert(frame_);
    }

    // The decoder check comes first, so a decode row in a table built without a decoder fails with
    // that message.
    cv::UMatmeta operator()(const std::function<cv::UMatmeta(Decoder*, const cv::UMatmeta&)>& decode) const
    {
        if (decoder_ == nullptr)
            throw std::runtime_error("transcode error: accelerated decoder was not initialized");
        if (!decode)
            throw unknownStep();
        return decode(decoder_, frame_);
    }

    static std::runtime_error unknownStep() { return std::runtime_error("transcode error: unknown formula step"); }

private:
    Decoder* decoder_;
    // Held by reference: each StepRunner is built for one std::visit call on a frame that outlives
    // it.
    const cv::UMatmeta& frame_;
};

// The scale convertTo applies: 8-bit to float gives 1/255, so 255 becomes 1.0; float to 8-bit
// gives 255. Any other pair, or normalise off, gives 1.0, so 16-bit to float keeps its values.
double normalisingScale(int sourceDepth, int targetDepth, bool normalise)
{
    const auto isFloat = [](int depth) { return depth == CV_32F || depth == CV_64F || depth == CV_16F; };
    if (!normalise)
        return 1.0;
    if (sourceDepth == CV_8U && isFloat(targetDepth))
        return 1.0 / 255.0;
    if (isFloat(sourceDepth) && targetDepth == CV_8U)
        return 255.0;
    return 1.0;
}

// "; nv12 converts to bgr, grey, ...": what a frame of `source` can become, sorted; nothing
// when it can become nothing.
std::string targetsText(const TranscodeTable& table, const FourCC& source)
{
    std::vector<std::string> targets;
    for (const auto& [key, steps] : table)
        if (static_cast<std::uint32_t>(key) == source.code())
            targets.push_back(fmt::format("{}", FourCC(static_cast<std::uint32_t>(key >> 32))));
    if (targets.empty())
        return {};
    // The table is unordered, so the targets are sorted to keep the message the same from run to
    // run.
    std::sort(targets.begin(), targets.end());
    return fmt::format("; {} converts to {}", source, fmt::join(targets, ", "));
}

// The source in the target format, by the row of `table` for the pair; a source already in
// it comes back as a copy that shares its pixels. The metadata is whatever the last step
// left: convert sets it. `decoder` may be null when no row in use needs one.
cv::UMatmeta transcode(const TranscodeTable& table, Decoder* decoder, const cv::UMatmeta& source, const FourCC& target)
{
    if (source.format == target)
        return source;
    const auto row = table.find(transcodeKey(source.format, target));
    // The message ends with the targets the source format does have, or with nothing when it has
    // none.
    if (row == table.end())
        throw std::invalid_argument(fmt::format("invalid transcode {} -> {}{}", source.format, target,
                                                targetsText(table, source.format)));
    return applyTranscodeSteps(row->second, decoder, source);
}

// As cv::UMatmeta::convert, through `table` and `decoder`.
cv::UMatmeta convert(const TranscodeTable& table, Decoder* decoder, const cv::UMatmeta& source, FourCC target,
                     int depth, bool normalise)
{
    // An empty image never reaches the table, so it needs no row and keeps the source's metadata.
    if (source.image.empty())
        return source;
    cv::UMatmeta result = transcode(table, decoder, source, target);
    const int transcodedDepth = result.image.depth();
    // A negative depth keeps the depth the steps produced. Example: bgr to nchw at CV_32F with
    // normalise runs toPlanes on 8-bit data, then scales by 1/255.
    if (depth >= 0 && depth != transcodedDepth)
        result = result.convertTo(depth, normalisingScale(transcodedDepth, depth, normalise));
    // Set after the steps and the depth change, both of which return frames without metadata.
    result.format = std::move(target);
    result.frameType = source.frameType;
    result.sequence = source.sequence;
    result.time = source.time;
    return result;
}

} // namespace

cv::UMatmeta applyTranscodeSteps(const std::vector<TranscodeStep>& steps, Decoder* decoder,
                                 const cv::UMatmeta& source)
{
    cv::UMatmeta current = source;
    for (const auto& step : steps) {
        // Checked here because std::visit would throw std::bad_variant_access instead of the
        // transcode error.
        if (step.valueless_by_exception())
            throw StepRunner::unknownStep();
        // The runner refers to current, and current is overwritten only once the step has returned
        // its result. An empty step list returns the source unchanged.
        current = std::visit(StepRunner(decoder, current), step);
    }
    return current;
}

} // namespace kx::media

namespace cv {

UMatmeta UMatmeta::convert(const kx::media::Transcoder& transcoder, kx::media::FourCC target, int depth,
                           bool normalise) const
{
    return kx::media::convert(transcoder.table(), transcoder.decoder(), *this, std::move(target), depth, normalise);
}

} // namespace cv
