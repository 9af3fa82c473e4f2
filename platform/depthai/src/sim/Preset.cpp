/*
 * Builds the table of simulated device presets once, on the first lookup, and hands out references
 * into it by key. Each preset lists its cameras with their supported modes, an IMU name (empty for
 * none), its interfaces and a calibration model derived from these. Network presets also change
 * the protocol, idle state and bootloader type. Two free functions return fixed bootloader and IMU
 * firmware versions, whatever the preset.
 */
#include "Preset.hpp"

#include <map>
#include <stdexcept>

#include "CalibrationModel.hpp"

namespace daisim {
namespace {

using dai::CameraBoardSocket;
using dai::CameraSensorType;
using dai::ConnectionInterface;

struct Mode {
    int width;
    int height;
    float minFps;
    float maxFps;
};

// Width and height are the largest over all modes, taken separately: modes 1920x1080 and 4056x3040
// give 4056x3040, but modes 100x200 and 200x100 would give 200x200, which is no mode. One flag
// sets both autofocus fields.
dai::CameraFeatures camera(CameraBoardSocket socket, std::string name, std::string sensor, CameraSensorType type,
                           bool autofocus, std::vector<Mode> modes)
{
    dai::CameraFeatures f;
    f.socket = socket;
    f.name = std::move(name);
    f.sensorName = std::move(sensor);
    f.supportedTypes = {type};
    f.hasAutofocus = autofocus;
    f.hasAutofocusIC = autofocus;
    f.orientation = dai::CameraImageOrientation::AUTO;
    for (const Mode& m : modes) {
        // Every mode is listed with the camera's single sensor type.
        f.configs.push_back({m.width, m.height, m.minFps, m.maxFps, type});
        f.width = std::max(f.width, m.width);
        f.height = std::max(f.height, m.height);
    }
    return f;
}

// The OAK-D family: a 12 MP colour camera and two 1 MP global-shutter mono cameras.
std::vector<dai::CameraFeatures> oakdCameras(bool autofocus)
{
    // Both mono cameras share this mode list.
    const std::vector<Mode> mono = {{1280, 800, 1, 120}, {1280, 720, 1, 120}, {640, 400, 1, 120}};
    return {camera(CameraBoardSocket::CAM_A, "color", "IMX378", CameraSensorType::COLOR, autofocus,
                   {{1920, 1080, 1, 60}, {3840, 2160, 1, 30}, {4056, 3040, 1, 30}}),
            camera(CameraBoardSocket::CAM_B, "left", "OV9282", CameraSensorType::MONO, false, mono),
            camera(CameraBoardSocket::CAM_C, "right", "OV9282", CameraSensorType::MONO, false, mono)};
}

// Interfaces start as USB alone; callers replace them afterwards where needed.
Preset make(std::string key, std::string product, std::vector<dai::CameraFeatures> cameras, std::string imu)
{
    Preset p;
    p.key = std::move(key);
    p.productName = std::move(product);
    p.cameras = std::move(cameras);
    p.imu = std::move(imu);
    p.interfaces = {ConnectionInterface::USB};
    // The calibration depends only on the product, the cameras and whether an IMU is named, so
    // fields set after make do not enter it.
    p.eeprom = calibrationModel(p.productName, p.cameras, !p.imu.empty());
    return p;
}

// Network devices wait in their bootloader until a host boots them.
void network(Preset& p, std::vector<ConnectionInterface> interfaces)
{
    // Replaces the interface list outright rather than adding to it.
    p.interfaces = std::move(interfaces);
    p.usbSpeed = dai::UsbSpeed::UNKNOWN;
    p.idleState = X_LINK_BOOTLOADER;
    p.protocol = X_LINK_TCP_IP;
    p.bootloaderType = dai::DeviceBootloader::Type::NETWORK;
}

std::map<std::string, Preset> makePresets()
{
    // One IR driver entry, shared by the two presets that carry a projector.
    const std::vector<std::tuple<std::string, int, int>> projector = {{"LM3644", 2, 0x63}};
    std::map<std::string, Preset> all;

    Preset oakd = make("oakd", "OAK-D", oakdCameras(true), "BMI270");
    oakd.bootloaderVersion = dai::Version(0, 0, 26);

    Preset pro = make("oakdpro", "OAK-D-PRO", oakdCameras(true), "BMI270");
    pro.irDrivers = projector;
    pro.bootloaderVersion = dai::Version(0, 0, 28);

    // An empty IMU name means no IMU; an IMU node on such a device schedules nothing.
    Preset lite = make("oakdlite", "OAK-D-LITE",
                       {camera(CameraBoardSocket::CAM_A, "color", "IMX214", CameraSensorType::COLOR, true,
                               {{1920, 1080, 1, 60}, {3840, 2160, 1, 30}}),
                        camera(CameraBoardSocket::CAM_B, "left", "OV7251", CameraSensorType::MONO, false,
                               {{640, 480, 1, 60}}),
                        camera(CameraBoardSocket::CAM_C, "right", "OV7251", CameraSensorType::MONO, false,
                               {{640, 480, 1, 60}})},
                       "");
    lite.usbSpeed = dai::UsbSpeed::HIGH;

    Preset poe = make("oakdpropoe", "OAK-D-PRO-POE", oakdCameras(false), "BMI270");
    poe.irDrivers = projector;
    network(poe, {ConnectionInterface::ETHERNET});
    poe.bootloaderVersion = dai::Version(0, 0, 24);
    poe.flashedBootloader = dai::Version(0, 0, 24);
    poe.userBootloaderSupported = true;
    poe.imuFirmware = dai::Version(3, 1, 0);

    Preset oak1 = make("oak1", "OAK-1",
                       {camera(CameraBoardSocket::CAM_A, "color", "IMX378", CameraSensorType::COLOR, true,
                               {{1920, 1080, 1, 60}, {3840, 2160, 1, 30}, {4056, 3040, 1, 30}})},
                       "");

    Preset wifi = make("wifi", "OAK-D-WIFI", oakdCameras(true), "BMI270");
    network(wifi, {ConnectionInterface::WIFI});

    Preset tof = make("tof", "OAK-TOF",
                      {camera(CameraBoardSocket::CAM_A, "tof", "IMX556", CameraSensorType::TOF, false,
                              {{640, 480, 1, 30}})},
                      "");

    Preset usbeth = make("usbeth", "OAK-D-USB-ETH", oakdCameras(true), "BMI270");
    // Adds Ethernet but keeps the USB protocol, idle state and bootloader of make, since network
    // is not called.
    usbeth.interfaces = {ConnectionInterface::USB, ConnectionInterface::ETHERNET};

    // Every key is distinct, so each emplace inserts; with a repeated key, emplace would keep the
    // first preset and leave the later one out.
    for (Preset* p : {&oakd, &pro, &lite, &poe, &oak1, &wifi, &tof, &usbeth})
        all.emplace(p->key, std::move(*p));
    return all;
}

} // namespace

const Preset& preset(const std::string& key)
{
    // A function-local static: built on the first call, once even when threads race, then shared
    // read-only.
    static const std::map<std::string, Preset> presets = makePresets();
    auto found = presets.find(key);
    // An unknown key throws instead of falling back to a default preset.
    if (found == presets.end())
        throw std::invalid_argument("Unknown device preset: " + key);
    return found->second;
}

dai::Version embeddedBootloaderVersion() { return dai::Version(0, 0, 28); }

dai::Version embeddedImuFirmwareVersion() { return dai::Version(3, 2, 0); }

} // namespace daisim
