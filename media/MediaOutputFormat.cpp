/*
 * Maps an output FourCC to Intel Media surface parameters and points a frame's planes and pitch
 * into one packed block; surfacePitch joins the pitch halves that setSurfacePlanes splits.
 */
#include "media/MediaOutputFormat.h"

#include <fmt/format.h>

#include <stdexcept>

namespace kx::media {

MediaOutputFormat mediaOutputFormat(const FourCC& target)
{
    if (target == fourcc::bgra)
        return {MFX_FOURCC_RGB4, MFX_CHROMAFORMAT_YUV444, 32, 4};
    if (target == fourcc::yuy2)
        return {MFX_FOURCC_YUY2, MFX_CHROMAFORMAT_YUV422, 16, 2};
    // Only BGRA and YUY2 have a mapping; any other target throws.
    throw std::runtime_error(fmt::format("Intel Media unsupported output {}", target));
}

void setSurfacePlanes(mfxFrameData& data, mfxU32 fourcc, mfxU8* block, mfxU32 pitch)
{
    if (fourcc == MFX_FOURCC_RGB4) {
        // RGB4 packs B, G, R, A into each four-byte pixel, so all four pointers are byte offsets
        // into one block.
        data.B = block;
        data.G = block + 1;
        data.R = block + 2;
        data.A = block + 3;
    } else {
        // YUY2 packs Y0 U Y1 V, so U and V sit one and three bytes after Y.
        data.Y = block;
        data.U = block + 1;
        data.V = block + 3;
    }
    // Rows wider than 65535 bytes keep their upper bits in the second field.
    data.PitchHigh = static_cast<mfxU16>(pitch >> 16);
    data.PitchLow = static_cast<mfxU16>(pitch & 0xFFFF);
}

mfxU32 surfacePitch(const mfxFrameData& data)
{
    return mfxU32{data.PitchHigh} << 16 | data.PitchLow;
}

} // namespace kx::media
