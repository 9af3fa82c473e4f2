// The sensor's pose composed in the internal jit.anim.node, and published for the pipeline.
#include "external/MaxDepthSensor.h"

#include "sensor/Gravity.h"
#include "sensor/SensorPose.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <stdexcept>

namespace {

t_symbol* const quatName = gensym("quat");
t_symbol* const scaleName = gensym("scale");
t_symbol* const worldTransformName = gensym("worldtransform");

void setNode(t_object* node, t_symbol* attribute, std::array<double, 4> values, long count, const char* failure)
{
    if (object_attr_setdouble_array(node, attribute, count, values.data()) != MAX_ERR_NONE)
        throw std::runtime_error(failure);
}

// The node's world transform after an update, column by column.
Eigen::Matrix4d worldOf(t_object* node, method update)
{
    update(node);
    std::array<double, 16> values{};
    if (object_attr_getdouble_array(node, worldTransformName, 16, values.data()) != 16)
        throw std::runtime_error("error getting internal jit.anim.node 4x4 transform");
    return Eigen::Map<const Eigen::Matrix4d>(values.data());
}

// Saturated at the float range, so that every conversion has a value it can hold.
Eigen::Affine3f floatAffine(const Eigen::Matrix4d& m)
{
    Eigen::Affine3f a;
    a.matrix() = m.unaryExpr([](double v) { return static_cast<float>(std::clamp<double>(v, -FLT_MAX, FLT_MAX)); });
    a.matrix().row(3) << 0.0f, 0.0f, 0.0f, 1.0f;
    return a;
}

} // namespace

void MaxDepthSensor::updateTransform()
{
    // The pose reads the device's calibration and renews its tables.
    const auto held = kx::sharedUnlessHeld(lock);
    std::scoped_lock pose(poseMutex);
    composePose();
}

void MaxDepthSensor::composePose()
{
    t_object* node = animNode.get();
    const kx::Sensor::Tilt tilt = poller->tilt();
    const Eigen::Quaterniond tiltRotation(Eigen::AngleAxisd(tilt.angle, tilt.axis));
    // The camera's image axes turn the other way round Z from the scene's.
    Eigen::Quaterniond q =
        Eigen::Quaterniond(orientation[3], orientation[0], orientation[1], orientation[2]) * tiltRotation *
        kx::Sensor::zHalfTurn;
    if (q.squaredNorm() > 0.0)
        q.normalize();
    std::array<double, 4> values{q.x(), q.y(), q.z(), q.w()};
    setNode(node, quatName, values, 4, "error setting internal jit.anim.node quat");

    const double flip = settings.driver.flipX.load() ? -1.0 : 1.0;
    const Eigen::Vector3d scale(settings.object.scale[0] * flip, settings.object.scale[1], settings.object.scale[2]);
    values = {scale.x(), scale.y(), scale.z(), 0.0};
    setNode(node, scaleName, values, 3, "error setting internal jit.anim.node agnostic scale");

    // The orientation leaves out the scale, mirror included: it stays a proper rotation.
    const Eigen::Matrix4f alignment = kx::Sensor::alignmentTransform(oak.calibration);
    const Eigen::Matrix3d rotation =
        Eigen::Affine3d(worldOf(node, animNodeUpdate)).rotation() * alignment.topLeftCorner<3, 3>().cast<double>();
    settings.tracking.worldTransform.setOrientation(Eigen::Quaterniond(rotation).normalized().cast<float>());

    const Eigen::Vector3d unitScale = scale * (distMeter != 0 ? 0.001 : 1.0);
    values = {unitScale.x(), unitScale.y(), unitScale.z(), 0.0};
    setNode(node, scaleName, values, 3, "error setting internal jit.anim.node scale");
    const Eigen::Affine3f pointCloud = floatAffine(worldOf(node, animNodeUpdate));
    settings.tracking.worldTransform.setTransforms(pointCloud, Eigen::Affine3f(pointCloud.matrix() * alignment));

    if (settings.pipeline.pointcloud != 0)
        oak.updatePointCloudLUT(static_cast<kx::Sensor::AlignData>(settings.driver.align), pointCloud);
}
