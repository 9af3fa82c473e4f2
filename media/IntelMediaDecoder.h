// JPEG decoding on Intel graphics hardware through Intel's media runtime.
#pragma once

#include "media/Decoder.h"

namespace kx::media {

// This build binds no media runtime: making the decoder fails as it does on a machine
// without one, with "unable to initialize Intel Media hardware acceleration: Unsupported
// feature" (std::runtime_error), so a pipeline that asks for it is not built.
class IntelMediaDecoder : public Decoder {
public:
    IntelMediaDecoder();
    cv::UMatmeta decode(cv::UMatmeta source, FourCC target) override;
};

} // namespace kx::media
