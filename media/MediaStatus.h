// The texts of Intel media runtime status codes, as the decoder's messages show them.
#pragma once

#include <string>

namespace kx::media {

// The runtime's description of a status code (mfxStatus), or "Unknown error code N" for a
// code it does not define.
std::string mediaStatusText(int status);

} // namespace kx::media
