// Where fill-crop and letterbox place a source image of one size in a target of another.
#pragma once

#include "media/SizeBase.h"

#include <opencv2/core/types.hpp>

namespace kx::media {

// The centred region of the target's aspect ratio that fill-crop cuts from the source.
// The centre sits half a pixel past the middle, so the first row or column is never used.
cv::Rect fillCropRect(cv::Size source, SizeBase<int> target);

// The rectangle of the target that letterbox scales the whole source into.
cv::Rect letterboxRect(cv::Size source, SizeBase<int> target);

} // namespace kx::media
