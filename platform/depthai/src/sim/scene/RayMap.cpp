#include "RayMap.hpp"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>

namespace daisim::scene {
namespace {

void pinholeRows(const CameraModel& camera, cv::Mat& rays, const cv::Range& rows)
{
    const cv::Matx33d inverse = camera.intrinsics.inv();
    for (int y = rows.start; y < rows.end; ++y) {
        auto* row = rays.ptr<cv::Vec2f>(y);
        for (int x = 0; x < rays.cols; ++x) {
            const cv::Vec3d r = inverse * cv::Vec3d(x, y, 1.0);
            row[x] = cv::Vec2f(static_cast<float>(r[0] / r[2]), static_cast<float>(r[1] / r[2]));
        }
    }
}

// OpenCV inverts the lens model iteratively; its default five steps leave errors of a
// tenth of a pixel at the corners of a wide lens, so it iterates here to convergence.
void distortedRows(const CameraModel& camera, cv::Mat& rays, const cv::Range& rows)
{
    cv::Mat pixels(1, (rows.end - rows.start) * rays.cols, CV_64FC2);
    auto* p = pixels.ptr<cv::Vec2d>();
    for (int y = rows.start; y < rows.end; ++y)
        for (int x = 0; x < rays.cols; ++x)
            *p++ = cv::Vec2d(x, y);
    cv::Mat normalised;
    cv::undistortPoints(pixels, normalised, camera.intrinsics, camera.distortion, cv::noArray(), cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-9));
    normalised.reshape(2, rows.end - rows.start).convertTo(rays.rowRange(rows), CV_32FC2);
}

} // namespace

cv::Mat rayMap(const CameraModel& camera)
{
    cv::Mat rays(camera.size, CV_32FC2);
    const bool distorted = camera.distorted();
    cv::parallel_for_(cv::Range(0, rays.rows), [&](const cv::Range& rows) {
        if (distorted)
            distortedRows(camera, rays, rows);
        else
            pinholeRows(camera, rays, rows);
    });
    return rays;
}

} // namespace daisim::scene
