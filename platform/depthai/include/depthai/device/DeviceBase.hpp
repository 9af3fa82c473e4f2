// An open device: discovery, the graph it runs, its queries and settings, and its log.
// Closing (or destroying) it stops the graph, closes every queue, joins the threads that
// run callbacks and makes the device available again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "depthai-shared/common/ConnectionInterface.hpp"
#include "depthai-shared/common/optional.hpp"
#include "depthai-shared/log/LogLevel.hpp"
#include "depthai-shared/log/LogMessage.hpp"
#include "depthai/common/CameraBoardSocket.hpp"
#include "depthai/common/CameraFeatures.hpp"
#include "depthai/common/UsbSpeed.hpp"
#include "depthai/device/CalibrationHandler.hpp"
#include "depthai/device/Version.hpp"
#include "depthai/openvino/OpenVINO.hpp"
#include "depthai/pipeline/Pipeline.hpp"
#include "depthai/xlink/XLinkConnection.hpp"

namespace daisim {
class Session;
}

namespace dai {

class DeviceBase {
public:
    // Devices that are not open (unbooted or in their bootloader), in discovery order.
    static std::vector<DeviceInfo> getAllAvailableDevices();
    // A device that is not open, by MxId: unbooted ones first, then bootloader ones.
    static std::tuple<bool, DeviceInfo> getDeviceByMxId(std::string mxId);
    static std::tuple<bool, DeviceInfo> getFirstAvailableDevice(bool skipInvalidDevice = true);

    // Opens without a graph; startPipeline follows. Throws std::runtime_error when the
    // device is absent or already open.
    explicit DeviceBase(const DeviceInfo& devInfo);
    DeviceBase(OpenVINO::Version version, const DeviceInfo& devInfo);
    // Opens and starts the graph.
    DeviceBase(const Pipeline& pipeline, const DeviceInfo& devInfo);
    virtual ~DeviceBase();
    DeviceBase(const DeviceBase&) = delete;
    DeviceBase& operator=(const DeviceBase&) = delete;

    // Checks the graph against the device and starts it. A graph the device refuses throws;
    // problems the device finds while starting arrive as log messages shortly after.
    bool startPipeline(const Pipeline& pipeline);
    bool isPipelineRunning();
    void close();
    bool isClosed() const;

    DeviceInfo getDeviceInfo() const;
    std::string getMxId();
    std::string getProductName();
    std::string getDeviceName();
    std::vector<CameraFeatures> getConnectedCameraFeatures();
    std::vector<CameraBoardSocket> getConnectedCameras();
    CalibrationHandler readCalibration();
    std::vector<std::tuple<std::string, int, int>> getIrDrivers();
    std::string getConnectedIMU();
    Version getIMUFirmwareVersion();
    Version getEmbeddedIMUFirmwareVersion();
    // Starts updating the IMU to the library's firmware: false when the device has no IMU
    // or refuses. The update runs on the device; its status is whether it finished and how
    // far it got, in percent (100 when it succeeded). The new version shows once the status
    // says it finished.
    bool startIMUFirmwareUpdate(bool forceUpdate = false);
    std::tuple<bool, unsigned int> getIMUFirmwareUpdateStatus();
    std::vector<ConnectionInterface> getConnectionInterfaces();
    UsbSpeed getUsbSpeed();
    tl::optional<Version> getBootloaderVersion();

    void setSystemInformationLoggingRate(float rateHz);
    float getSystemInformationLoggingRate();
    bool setIrLaserDotProjectorIntensity(float intensity, int mask = -1);
    bool setIrFloodLightIntensity(float intensity, int mask = -1);

    // Log callbacks run on the device's log thread, in emission order. Removing one returns
    // only after a running call of it has finished (unless removed from that very call).
    // Neither throws, also once the device is closed or gone.
    int addLogCallback(std::function<void(LogMessage)> callback);
    bool removeLogCallback(int callbackId);
    void setLogLevel(LogLevel level);
    LogLevel getLogLevel();

protected:
    // Throws once the device is closed or gone.
    daisim::Session& session();
    // The same in any state, for the calls the library answers after a close or a
    // disconnect too.
    daisim::Session& anySession();

private:
    std::shared_ptr<daisim::Session> session_;
};

} // namespace dai
