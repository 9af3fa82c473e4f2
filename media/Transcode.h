// Converting a frame from its pixel format to another through a transcode table.
#pragma once

#include "media/FourCC.h"
#include "media/TranscodeTable.h"
#include "media/UMatmeta.h"

#include <vector>

namespace kx::media {

class Decoder;

// The source in the target format, by the row of `table` for the pair; a source already in
// it comes back as a copy that shares its pixels. The metadata is whatever the last step
// left: convert sets it. `decoder` may be null when no row in use needs one.
cv::UMatmeta transcode(const TranscodeTable& table, Decoder* decoder, const cv::UMatmeta& source,
                       const FourCC& target);
// As cv::UMatmeta::convert, through `table` and `decoder`.
cv::UMatmeta convert(const TranscodeTable& table, Decoder* decoder, const cv::UMatmeta& source, FourCC target,
                     int depth = -1, bool normalise = false);

// Runs the steps of one row in order, each on the previous step's result.
cv::UMatmeta applyTranscodeSteps(const std::vector<TranscodeStep>& steps, Decoder* decoder,
                                 const cv::UMatmeta& source);

} // namespace kx::media
