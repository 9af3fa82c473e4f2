// The layouts the media runtime decodes JPEG into for the transcoder's targets.
#pragma once

#include "media/FourCC.h"

#include <vpl/mfxstructures.h>

namespace kx::media {

struct MediaOutputFormat {
    mfxU32 fourcc;       // the runtime's surface format
    mfxU16 chromaFormat; // MFX_CHROMAFORMAT_*
    int bitsPerPixel;
    int channels;        // 8-bit channels of one pixel in the decoded frame
};

// "BGRA" as RGB4 (B, G, R, A bytes), "YUY2" as YUY2 (Y and alternating U and V). Any other
// target throws "Intel Media unsupported output {}" with the target (std::runtime_error).
MediaOutputFormat mediaOutputFormat(const FourCC& target);

// Plane pointers and pitch of a surface whose pixels start at `block`, rows `pitch` bytes
// apart.
void setSurfacePlanes(mfxFrameData& data, mfxU32 fourcc, mfxU8* block, mfxU32 pitch);
// The pitch the two halves of the surface's pitch fields make together.
mfxU32 surfacePitch(const mfxFrameData& data);

} // namespace kx::media
