// Fresh images shaped like another: every frame operation writes into a new image, never
// into pixels that another frame may share.
#pragma once

#include <opencv2/core.hpp>

namespace kx::media {

// Same dimensions and usage as `like`; the element type of `like` unless one is given.
// Contents undefined.
inline cv::UMat allocateLike(const cv::UMat& like, int type = -1)
{
    return cv::UMat(like.dims, like.size.p, type < 0 ? like.type() : type, like.usageFlags);
}

} // namespace kx::media
