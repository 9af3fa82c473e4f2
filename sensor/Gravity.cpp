#include "sensor/Gravity.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "depthai/pipeline/datatype/IMUData.hpp"

namespace kx::Sensor {

const Eigen::Quaterniond zHalfTurn(std::cos(std::numbers::pi / 2), 0.0, 0.0, std::sin(std::numbers::pi / 2));

namespace {

// Standard gravity in double precision; the calibration's factors are its inverse.
constexpr double gravityMs2 = 9.80665;

void normalizeNonZero(Eigen::Vector3d& v)
{
    const double length = v.norm();
    if (length > 0)
        v /= length;
}

} // namespace

std::optional<Eigen::Vector3d> readGravity(const std::shared_ptr<dai::DataOutputQueue>& imuQueue,
                                           const Calibration& calibration)
{
    if (!imuQueue)
        return std::nullopt;
    std::vector<std::shared_ptr<dai::IMUData>> messages;
    try {
        messages = imuQueue->tryGetAll<dai::IMUData>();
    } catch (const std::runtime_error& e) {
        // A closed queue throws the link's failure when its reader met it (the usual case,
        // as the device closes the link before its queues), and an empty text otherwise.
        throw std::runtime_error(*e.what() != '\0' ? std::string("Inertial stream imu closed: ") + e.what()
                                                   : std::string("Inertial stream imu closed"));
    }
    if (messages.empty() || !messages.back() || messages.back()->packets.empty())
        return std::nullopt;
    const auto& sample = messages.back()->packets.back().acceleroMeter;
    Eigen::Vector3d acceleration(sample.x, sample.y, sample.z);
    normalizeNonZero(acceleration);
    acceleration *= gravityMs2;

    const AlignData align = calibration.imu.align;
    const bool toColor = align == AlignData::color || align == AlignData::colorcpu;
    const Eigen::Matrix4f& imuTo = toColor ? calibration.imu.fromOther : calibration.imu.toOther;
    const Eigen::Matrix3d rotation = zHalfTurn.toRotationMatrix() * imuTo.topLeftCorner<3, 3>().cast<double>();

    Eigen::Vector3d gravity = rotation * acceleration;
    normalizeNonZero(gravity);
    return gravity;
}

} // namespace kx::Sensor
