// The inference tensors of one result set as one registered Max dictionary, whose name
// the external sends to the patch.
#pragma once

#include "max/Dictionary.h"
#include "media/TensorDocument.h"

#include <cstddef>

namespace kx::media {

// The most elements one tensor may have to go into a dictionary (16 MiB of float32): each
// becomes a number in text and an entry of the host's dictionary, built on the Max thread,
// so a larger tensor would hold the patch for seconds and the host's memory by gigabytes.
inline constexpr std::size_t maxDictionaryElements = std::size_t{1} << 22;

// The elements of a tensor frame, channels included.
std::size_t tensorElements(const cv::UMatmeta& frame);

// The set document (see tensorSetText) parsed by the host into a new dictionary, registered
// under a unique name when the host gave it none, and owned by the holder. The host's parse
// message, or "Unexpected null dictionary" (std::invalid_argument), when the text does not
// become a dictionary.
max::Dictionary toTensorDictionary(const NamedTensors& tensors);

} // namespace kx::media
