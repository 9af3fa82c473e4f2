/*
 * Renders the colour stream pixel by pixel. Each hit's surface colour is scaled by a Lambert
 * factor from the surface normal and the pixel's world ray, then by the channel gain.
 */
#include "ColorImage.hpp"

#include "Appearance.hpp"
#include "Lighting.hpp"

namespace daisim::scene {

cv::Mat colorImage(const Geometry& geometry, const HitBuffer& hits, const ColorGains& gains)
{
    // Pixels that forEachHit does not visit stay black.
    cv::Mat image(hits.depth.size(), CV_8UC3, cv::Scalar::all(0));
    const cv::Vec3f gain(static_cast<float>(gains.blue), static_cast<float>(gains.green),
                         static_cast<float>(gains.red));
    forEachHit(hits, [&](int x, int y, std::uint16_t primitive, const cv::Vec3d& point) {
        const Appearance look = appearanceAt(geometry, primitive, point);
        const float light = lambert(normalAt(geometry, primitive, point), hits.worldRay(x, y));
        auto& out = image.at<cv::Vec3b>(y, x);
        for (int c = 0; c < 3; ++c)
            out[c] = cv::saturate_cast<std::uint8_t>(look.bgr[c] * light * gain[c]);
    });
    return image;
}

} // namespace daisim::scene
