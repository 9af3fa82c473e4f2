// The tables the device derives from its calibration and the pipeline reads while the Max
// thread may rebuild them: the undistortion maps and the point-cloud ray table with its
// translation, all under one reader/writer lock.
#pragma once

#include <array>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <Eigen/Geometry>
#include <opencv2/core/mat.hpp>

#include "sensor/Calibration.h"
#include "sensor/SensorTypes.h"
#include "utility/SrwMutex.h"

namespace kx::Sensor {

// The ray table and translation of one update (copies share the table's memory).
struct PointCloudTables {
    cv::UMat lut;
    Eigen::Vector3f translation = Eigen::Vector3f::Zero();
};

class CachedTables {
public:
    struct Tables {
        // Map 1 and map 2 of the depth camera, then of the colour camera; an empty map 1 passes
        // the image unchanged.
        std::array<cv::UMat, 4> undistortMaps;
        cv::UMat pointCloudLut;
        // Added to every point, millimetres.
        Eigen::Vector3f pointCloudTranslation = Eigen::Vector3f::Zero();
    };

    // Builds the ray table for the sensor's pose `transform` from the colour block when
    // `align` is colorcpu, else from the depth block, and publishes it with the pose's
    // translation. Nothing happens unless the cameras are `started`. The table is built
    // without the lock, which is held only to swap it in.
    void updatePointCloudLUT(bool started, const Calibration& calibration, AlignData align,
                             const Eigen::Transform<float, 3, Eigen::Affine>& transform);

    // Empties the undistortion maps and the ray table; the translation stays.
    void resetCachedTables();

    PointCloudTables pointCloud() const;

    // Runs `reader` on the tables under the shared lock; keep it short.
    template <class Reader>
    decltype(auto) read(Reader&& reader) const
    {
        std::shared_lock lock(mutex_);
        return std::forward<Reader>(reader)(std::as_const(tables_));
    }

    // Runs `writer` on the tables under the exclusive lock: only to exchange finished tables.
    template <class Writer>
    decltype(auto) write(Writer&& writer)
    {
        std::unique_lock lock(mutex_);
        return std::forward<Writer>(writer)(tables_);
    }

private:
    mutable kx::utility::SrwMutex mutex_;
    Tables tables_;
};

} // namespace kx::Sensor
