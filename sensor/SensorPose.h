// The sensor's place in the scene as the pose update last composed it, published whole to
// the pipeline's workers.
#pragma once

#include <mutex>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "sensor/Calibration.h"

namespace kx::Sensor {

struct SensorPose {
    // Depth-camera points (in the output units) into the scene.
    Eigen::Affine3f pointCloud = Eigen::Affine3f::Identity();
    // The same for points of the camera the depth image is aligned to.
    Eigen::Affine3f sensor = Eigen::Affine3f::Identity();
    // The sensor's rotation in the scene, (x, y, z, w).
    Eigen::Quaternionf orientation = Eigen::Quaternionf::Identity();
};

// One writer composes, any thread reads: each read is a copy of one whole publication, so no
// reader sees a transform half written. The lock is held only to copy.
class PublishedSensorPose {
public:
    SensorPose get() const
    {
        std::scoped_lock lock(mutex_);
        return pose_;
    }
    void setOrientation(const Eigen::Quaternionf& orientation)
    {
        std::scoped_lock lock(mutex_);
        pose_.orientation = orientation;
    }
    void setTransforms(const Eigen::Affine3f& pointCloud, const Eigen::Affine3f& sensor)
    {
        std::scoped_lock lock(mutex_);
        pose_.pointCloud = pointCloud;
        pose_.sensor = sensor;
    }

private:
    mutable std::mutex mutex_;
    SensorPose pose_;
};

// The depth block's transform into the camera its image is aligned to: right to colour when
// the calibration was read aligned to colour, its own when aligned to depth, else identity.
Eigen::Matrix4f alignmentTransform(const Calibration& calibration);

} // namespace kx::Sensor
