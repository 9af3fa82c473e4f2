// Inference output tensors as JSON documents: each tensor as {"$schema", "data", "shape",
// "type"}, and the tensors of one result set as one object keyed by output name.
#pragma once

#include "media/UMatmeta.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kx::media {

// The named tensors of one result set, in output order.
using NamedTensors = std::vector<std::pair<std::string, cv::UMatmeta>>;

// The element type names of the tensor documents by image depth; "Invalid tensor type"
// (std::domain_error) for a depth outside the eight.
const char* tensorTypeName(int depth);

// The document of one frame. "shape" lists the image's sizes, outermost first, and the
// channel count last when there is more than one channel, so it always describes "data".
nlohmann::json tensorDocument(const cv::UMatmeta& frame);

// Every element of the frame in row-major order (channels fastest), as numbers of the kind
// `depth` gives; float16 becomes single precision exactly.
nlohmann::json tensorData(const cv::UMatmeta& frame, int depth);

// The set document as compact text with keys in ascending byte order; of two tensors with
// one name only the first is written; numbers that are not finite are written as null.
std::string tensorSetText(const NamedTensors& tensors);

} // namespace kx::media
