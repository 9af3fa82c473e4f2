// The conversion functions of the transcode table that rearrange channels, planes and
// depths. Each returns a new frame; its metadata is left for cv::UMatmeta::convert.
#pragma once

#include "media/UMatmeta.h"

namespace kx::media {

class Decoder;

// Reverses four channels: BGRA to ARGB and back.
cv::UMatmeta swapBgraArgb(const cv::UMatmeta& frame);
cv::UMatmeta argbToRgb(const cv::UMatmeta& frame);
cv::UMatmeta argbToBgr(const cv::UMatmeta& frame);
cv::UMatmeta argbToRgba(const cv::UMatmeta& frame);
// Swaps the bytes of each luma/chroma pair.
cv::UMatmeta yuy2ToUyvy(const cv::UMatmeta& frame);
// An interleaved H x W image of C channels as a planar 1 x C x H x W tensor, planes in the
// source's channel order.
cv::UMatmeta toPlanes(const cv::UMatmeta& frame);
// 16-bit depth or grey to float, 65535 at 1.0.
cv::UMatmeta depthToFloat(const cv::UMatmeta& frame);
// 16-bit depth or grey to 8 bits, 65535 at 255, for the 8-bit colour steps.
cv::UMatmeta depthTo8Bit(const cv::UMatmeta& frame);
// Decoding through the hardware decoder, to BGRA or to YUY2.
cv::UMatmeta decodeToBgra(Decoder* decoder, const cv::UMatmeta& frame);
cv::UMatmeta decodeToYuy2(Decoder* decoder, const cv::UMatmeta& frame);

} // namespace kx::media
