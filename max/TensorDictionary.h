// The inference tensors of one result set as one registered Max dictionary, whose name
// the external sends to the patch.
#pragma once

#include "max/Dictionary.h"
#include "media/TensorDocument.h"

namespace kx::media {

// The set document (see tensorSetText) parsed by the host into a new dictionary, registered
// under a unique name when the host gave it none, and owned by the holder. The host's parse
// message, or "Unexpected null dictionary" (std::invalid_argument), when the text does not
// become a dictionary.
max::Dictionary toTensorDictionary(const NamedTensors& tensors);

} // namespace kx::media
