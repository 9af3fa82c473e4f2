// Inference output tensors as JSON text: each tensor as a document {"$schema", "data",
// "shape", "type"}, and the tensors of one result set as one object keyed by output name,
// written straight to text, as the JSON library's compact serialisation writes them.
#pragma once

#include "media/AnyVisitors.h"
#include "media/UMatmeta.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kx::media {

// The dimensions of a tensor frame's source object, outermost first, where the layer that
// makes such frames registers a reader: an image has two dimensions at least, so that of a
// one-dimensional tensor is a column, and its document takes the tensor's own.
using TensorShapeVisitors = utility::AnyVisitors<std::vector<std::int64_t>>;

// The named tensors of one result set, in output order.
using NamedTensors = std::vector<std::pair<std::string, cv::UMatmeta>>;

// The most elements one tensor may have to go into a dictionary (16 MiB of float32): the
// host parses the text on the Max thread, one entry of its dictionary per element, so a
// larger tensor would hold the patch for seconds and the host's memory by gigabytes.
inline constexpr std::size_t maxDictionaryElements = std::size_t{1} << 22;

// The elements of a tensor frame, channels included.
std::size_t tensorElements(const cv::UMatmeta& frame);
// Whether a dictionary takes the tensor: at most maxDictionaryElements elements.
bool fitsDictionary(const cv::UMatmeta& frame);

// The tensors a set document can hold: the first of each name, in output order; a later
// tensor of a name already taken is left out.
std::vector<const NamedTensors::value_type*> distinctTensors(const NamedTensors& tensors);

// The element type names of the tensor documents by image depth ("uint8", "float32", ...),
// the words every text of the box uses for them; "Invalid tensor type" (std::domain_error)
// for a depth outside the eight.
const char* tensorTypeName(int depth);

// Appends the document of one frame. "shape" lists the dimensions of its source tensor where
// a TensorShapeVisitors reader gives them for as many elements as the image has; otherwise the
// image's sizes, outermost first, and the channel count last when there is more than one channel, so that it describes "data":
// every element in row-major order (channels fastest), integers as integers, floating-point
// elements (float16 made single precision exactly) as doubles, not-a-number as null.
void appendTensorDocument(std::string& out, const cv::UMatmeta& frame);

// The set document of the distinct tensors, keys in ascending byte order; none without a
// tensor. A tensor larger than a dictionary takes is left out before (fitsDictionary), where
// it is said.
std::optional<std::string> tensorSetText(const NamedTensors& tensors);

} // namespace kx::media
