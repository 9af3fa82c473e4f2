// The JPEG check that sets the hardware decoder up, on any bytes: it must answer without
// reading past them. A recognised stream's header must fit in the bytes it came from.
#include "media/JpegCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto header = kx::media::findJpegFrameHeader(bytes);
    if (kx::media::looksLikeJpeg(bytes) != header.has_value())
        std::abort();
    // The start of image, one marker and the frame's fixed fields and components.
    if (header && size < 2 + 10 + std::size_t{header->components} * 3)
        std::abort();
    return 0;
}
