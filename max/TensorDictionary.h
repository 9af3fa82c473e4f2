// The set document of a result's inference tensors as one registered Max dictionary, whose
// name the external sends to the patch.
#pragma once

#include "max/Dictionary.h"

#include <string>

namespace kx::media {

// The set document (media/TensorDocument.h) parsed by the host into a new dictionary,
// registered under a unique name when the host gave it none, and owned by the holder. The
// host's parse message, or "Unexpected null dictionary" (std::invalid_argument), when the
// text does not become a dictionary.
max::Dictionary toTensorDictionary(const std::string& setText);

} // namespace kx::media
