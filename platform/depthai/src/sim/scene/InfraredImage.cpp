#include "InfraredImage.hpp"

#include "Appearance.hpp"

namespace daisim::scene {

cv::Mat infraredImage(const Geometry& geometry, const HitBuffer& hits, const RigPose& rig,
                      const DotProjector& projector, const InfraredLight& light)
{
    cv::Mat image(hits.depth.size(), CV_8U, cv::Scalar::all(0));
    // The projector is fixed in the rig, so hits are taken back into the rig's frame.
    const cv::Matx33d worldToRig = rigRotation(rig).t();
    const bool dots = light.dotIntensity > 0;
    forEachHit(hits, [&](int x, int y, std::uint16_t primitive, const cv::Vec3d& point) {
        double value = appearanceAt(geometry, primitive, point).infrared * (1.0 + light.floodIntensity);
        if (dots)
            value += dotBrightness * light.dotIntensity * dotAt(projector, worldToRig * (point - rig.translation));
        image.at<std::uint8_t>(y, x) = cv::saturate_cast<std::uint8_t>(value * light.gain);
    });
    return image;
}

} // namespace daisim::scene
