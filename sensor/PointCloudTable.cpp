/*
 * Builds a per-pixel ray table by folding `linear` into the matrix cameraModelFromCalibration
 * gives for the block, then evaluating that one matrix at each (x, y, 1). OpenCV's parallel loop
 * splits the rows into ranges, using the shared processor thread count as the stripe count, and
 * each range writes its rows through a writable host view of the UMat.
 */
#include "sensor/PointCloudTable.h"

#include <stdexcept>

#include <opencv2/core.hpp>

#include "sensor/ProcessorThreads.h"

namespace kx::Sensor {

cv::UMat buildPointCloudTable(const CameraCalibration& block, const Eigen::Matrix3f& linear)
{
    // Negative sizes are refused; a zero size passes and returns an empty table before the
    // calibration is read.
    if (block.width < 0 || block.height < 0)
        throw std::invalid_argument("Invalid point cloud table size");
    cv::UMat table(block.height, block.width, CV_32FC3);
    if (table.empty())
        return table;
    const Eigen::Matrix3f m = linear * cameraModelFromCalibration(block).matrix();
    {
        // The braces end this view before the table is returned.
        cv::Mat rows = table.getMat(cv::ACCESS_WRITE);
        cv::parallel_for_(
            cv::Range(0, rows.rows),
            [&rows, &m](const cv::Range& range) {
                for (int y = range.start; y < range.end; ++y) {
                    // Along a row only x changes: start at x = 0 and step by the first column.
                    const Eigen::Vector3f start = m * Eigen::Vector3f(0.0f, static_cast<float>(y), 1.0f);
                    auto* out = rows.ptr<cv::Vec3f>(y);
                    for (int x = 0; x < rows.cols; ++x) {
                        // The product is linear in x, so x = 2 gives start + 2 * col(0), the same
                        // as m * (2, y, 1), with one addition per pixel.
                        const Eigen::Vector3f ray = start + static_cast<float>(x) * m.col(0);
                        out[x] = cv::Vec3f(ray.x(), ray.y(), ray.z());
                    }
                }
            },
            processorThreadCount());
    }
    return table;
}

} // namespace kx::Sensor
