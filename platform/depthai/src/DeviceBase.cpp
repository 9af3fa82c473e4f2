/*
 * DeviceBase opens a simulated session on the registered device whose mxid matches, and answers
 * most queries from that device's preset, altered by whatever faults are armed on it. Most calls
 * go through session(), which runs the open check first. anySession() skips that check and serves
 * the log callbacks and close-time queries. Calibration reads apply calibration faults to a copy
 * of the eeprom. The projector setters honour the throwing and refusing faults before they change
 * any device state.
 */
#include "depthai/device/DeviceBase.hpp"

#include <algorithm>
#include <stdexcept>

#include "LibraryOptional.hpp"
#include "sim/Preset.hpp"
#include "sim/Session.hpp"
#include "daisim/Registry.hpp"

namespace dai {
namespace {

std::shared_ptr<daisim::SimDevice> registered(const DeviceInfo& info)
{
    // The first registered device with the same mxid wins. When none matches, this throws
    // runtime_error with the not-available text.
    for (const auto& device : daisim::registry().snapshot())
        if (device->mxid() == info.mxid)
            return device;
    throw std::runtime_error(daisim::notAvailableText(info.mxid));
}

// The calibration as the device reports it, with the armed calibration faults.
EepromData reportedEeprom(const daisim::SimDevice& device)
{
    // This works on a copy, so the device's stored calibration stays intact. Several faults can
    // apply together, in the order below.
    EepromData eeprom = device.eeprom();
    const daisim::Faults faults = device.faults();
    if (faults.imuExtrinsicsMissing)
        eeprom.imuExtrinsics = {};
    if (faults.intrinsics2x3)
        for (auto& [socket, camera] : eeprom.cameraData)
            if (!camera.intrinsicMatrix.empty())
                camera.intrinsicMatrix.pop_back();
    if (faults.cameraWithoutData)
        eeprom.cameraData.erase(*faults.cameraWithoutData);
    if (faults.zeroSpecTranslation) {
        for (auto& [socket, camera] : eeprom.cameraData)
            camera.extrinsics.specTranslation = {};
        eeprom.imuExtrinsics.specTranslation = {};
    }
    return eeprom;
}

bool setProjector(daisim::SimDevice& device, float intensity, int mask, bool flood)
{
    const daisim::Faults faults = device.faults();
    // The throwing fault is checked first, so it wins over missing IR drivers and over the
    // refusing fault.
    if (faults.projectorThrows)
        throw std::runtime_error(*faults.projectorThrows);
    // Returns false and changes nothing when the preset lists no IR driver.
    if (device.preset().irDrivers.empty() || faults.projectorReturnsFalse)
        return false;
    // For example, 1.5 becomes 1.0 and -0.2 becomes 0.0. The mask is stored unchanged.
    const float clamped = std::clamp(intensity, 0.0f, 1.0f);
    device.updateProjector([&](daisim::Projector& p) {
        (flood ? p.floodIntensity : p.dotIntensity) = clamped;
        (flood ? p.floodMask : p.dotMask) = mask;
    });
    return true;
}

} // namespace

// registered() throws before any session opens when no device has this mxid.
DeviceBase::DeviceBase(const DeviceInfo& devInfo) : session_(daisim::Session::open(registered(devInfo))) {}

// The OpenVINO version is ignored.
DeviceBase::DeviceBase(OpenVINO::Version, const DeviceInfo& devInfo) : DeviceBase(devInfo) {}

DeviceBase::DeviceBase(const Pipeline& pipeline, const DeviceInfo& devInfo) : DeviceBase(devInfo)
{
    startPipeline(pipeline);
}

DeviceBase::~DeviceBase() { close(); }

daisim::Session& DeviceBase::session()
{
    // Every call that goes through session() runs this open check first; anySession() returns the
    // session without it.
    session_->requireOpen();
    return *session_;
}

daisim::Session& DeviceBase::anySession() { return *session_; }

bool DeviceBase::startPipeline(const Pipeline& pipeline)
{
    session().start(pipeline);
    return true;
}

bool DeviceBase::isPipelineRunning() { return session().running(); }

void DeviceBase::close() { session_->close(); }

bool DeviceBase::isClosed() const { return session_->isClosed(); }

// Reads session_ directly, so the device info stays available after close.
DeviceInfo DeviceBase::getDeviceInfo() const { return session_->device().info(); }

std::string DeviceBase::getMxId() { return session().device().mxid(); }

std::string DeviceBase::getProductName()
{
    auto& device = session().device();
    // A product-name fault overrides the preset, but getDeviceName below ignores the fault.
    return device.faults().productName.value_or(device.preset().productName);
}

std::string DeviceBase::getDeviceName() { return session().device().preset().productName; }

std::vector<CameraFeatures> DeviceBase::getConnectedCameraFeatures() { return session().device().preset().cameras; }

std::vector<CameraBoardSocket> DeviceBase::getConnectedCameras()
{
    std::vector<CameraBoardSocket> sockets;
    for (const auto& camera : session().device().preset().cameras)
        sockets.push_back(camera.socket);
    return sockets;
}

CalibrationHandler DeviceBase::readCalibration() { return CalibrationHandler(reportedEeprom(session().device())); }

std::vector<std::tuple<std::string, int, int>> DeviceBase::getIrDrivers() { return session().device().preset().irDrivers; }

std::string DeviceBase::getConnectedIMU() { return session().device().preset().imu; }

Version DeviceBase::getIMUFirmwareVersion() { return session().device().imuFirmware(); }

Version DeviceBase::getEmbeddedIMUFirmwareVersion()
{
    // Called only for its open check; the version returned does not depend on the device.
    session();
    return daisim::embeddedImuFirmwareVersion();
}

// The simulated update runs whatever the version, so forcing changes nothing.
bool DeviceBase::startIMUFirmwareUpdate(bool forceUpdate) { return session().startImuUpdate(forceUpdate); }

std::tuple<bool, unsigned int> DeviceBase::getIMUFirmwareUpdateStatus() { return session().imuUpdateStatus(); }

std::vector<ConnectionInterface> DeviceBase::getConnectionInterfaces() { return session().device().preset().interfaces; }

UsbSpeed DeviceBase::getUsbSpeed()
{
    auto& device = session().device();
    // A USB-speed fault overrides the preset speed.
    return device.faults().usbSpeed.value_or(device.preset().usbSpeed);
}

tl::optional<Version> DeviceBase::getBootloaderVersion()
{
    auto& device = session().device();
    const auto faults = device.faults();
    // The "no version" fault wins over a faulted version value.
    if (faults.bootloaderVersionNone)
        return tl::nullopt;
    // Converts the simulator's std::optional into the library's tl::optional.
    return libraryOptional(faults.bootloaderVersion ? faults.bootloaderVersion : device.preset().bootloaderVersion);
}

void DeviceBase::setSystemInformationLoggingRate(float rateHz) { session().device().setSystemInformationLoggingRate(rateHz); }

float DeviceBase::getSystemInformationLoggingRate() { return session().device().systemInformationLoggingRate(); }

bool DeviceBase::setIrLaserDotProjectorIntensity(float intensity, int mask)
{
    return setProjector(session().device(), intensity, mask, false);
}

bool DeviceBase::setIrFloodLightIntensity(float intensity, int mask)
{
    return setProjector(session().device(), intensity, mask, true);
}

int DeviceBase::addLogCallback(std::function<void(LogMessage)> callback)
{
    // Uses anySession(), so log callbacks can be added and removed even when the session is
    // closed.
    return anySession().log().add(std::move(callback));
}

bool DeviceBase::removeLogCallback(int callbackId) { return anySession().log().remove(callbackId); }

void DeviceBase::setLogLevel(LogLevel level) { session().log().setLevel(level); }

LogLevel DeviceBase::getLogLevel() { return session().log().level(); }

} // namespace dai
