// A decoder of compressed frames (JPEG) in hardware; the pipeline owns at most one and
// hands it to every conversion.
#pragma once

#include "media/FourCC.h"
#include "media/UMatmeta.h"

namespace kx::media {

class Decoder {
public:
    virtual ~Decoder() = default;
    // The source holds one complete compressed image as bytes; the result holds its
    // pixels in the target layout ("BGRA" or "YUY2") with no frame type, key or time.
    virtual cv::UMatmeta decode(cv::UMatmeta source, FourCC target) = 0;
};

} // namespace kx::media
