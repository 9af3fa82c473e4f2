// Converting a frame from its pixel format to another through a transcode table: the steps
// of one row. cv::UMatmeta::convert converts through a transcoder's table.
#pragma once

#include "media/TranscodeTable.h"
#include "media/UMatmeta.h"

#include <vector>

namespace kx::media {

class Decoder;

// Runs the steps of one row in order, each on the previous step's result.
cv::UMatmeta applyTranscodeSteps(const std::vector<TranscodeStep>& steps, Decoder* decoder,
                                 const cv::UMatmeta& source);

} // namespace kx::media
