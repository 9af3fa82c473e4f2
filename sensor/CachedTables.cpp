#include "sensor/CachedTables.h"

#include "sensor/PointCloudTable.h"

namespace kx::Sensor {

void CachedTables::updatePointCloudLUT(bool started, const Calibration& calibration, AlignData align,
                                       const Eigen::Transform<float, 3, Eigen::Affine>& transform)
{
    if (!started)
        return;
    const CameraCalibration& block = align == AlignData::colorcpu ? calibration.color : calibration.depth;
    cv::UMat table = buildPointCloudTable(block, transform.linear());
    const Eigen::Vector3f translation = transform.translation();
    write([&](Tables& tables) {
        std::swap(tables.pointCloudLut, table); // the old table is let go outside the lock
        tables.pointCloudTranslation = translation;
    });
}

void CachedTables::resetCachedTables()
{
    // Dropped after the lock is released: a reader may hold the last reference, and the
    // others need not wait for the memory to be freed.
    Tables released;
    write([&](Tables& tables) {
        std::swap(released.undistortMaps, tables.undistortMaps);
        std::swap(released.pointCloudLut, tables.pointCloudLut);
    });
}

PointCloudTables CachedTables::pointCloud() const
{
    return read([](const Tables& tables) { return PointCloudTables{tables.pointCloudLut, tables.pointCloudTranslation}; });
}

} // namespace kx::Sensor
