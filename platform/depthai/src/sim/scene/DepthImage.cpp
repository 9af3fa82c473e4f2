/*
 * Turns each pixel's ray-cast Z into whole millimetres in 16 bits. OpenCV runs the rows in
 * parallel, and each worker writes only its own rows.
 */
#include "DepthImage.hpp"

#include <cmath>

#include <opencv2/core/utility.hpp>

namespace daisim::scene {

cv::Mat depthImage(const HitBuffer& hits, const DepthRange& range)
{
    cv::Mat depth(hits.depth.size(), CV_16U);
    cv::parallel_for_(cv::Range(0, depth.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const auto* z = hits.depth.ptr<float>(y);
            auto* out = depth.ptr<std::uint16_t>(y);
            for (int x = 0; x < depth.cols; ++x) {
                const long mm = std::lround(z[x]);
                // Rounding comes first: 0.4 mm rounds to 0 and counts as no hit, and 65535.6
                // rounds to 65536 and is dropped. Both range bounds are inclusive.
                const bool kept = mm > 0 && mm <= 65535 && mm >= range.minRange && mm <= range.maxRange;
                out[x] = kept ? static_cast<std::uint16_t>(mm) : 0;
            }
        }
    });
    return depth;
}

} // namespace daisim::scene
