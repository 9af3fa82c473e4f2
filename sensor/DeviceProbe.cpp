/*
 * Probes one camera for its profile by opening it by MxId with a graph whose script sends a
 * two-byte message to the host, then reading the open device's calibration, cameras, infrared
 * drivers, inertial sensor and connection interfaces. probeDevice does this on a single Device in
 * a fixed order: probeGraph builds the graph, answered waits for and checks the reply, and
 * capabilities turns the device's reports into flags. The capabilities are read only after the
 * reply has arrived.
 */
#include "sensor/DeviceProbe.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <depthai/depthai.hpp>
#include <fmt/format.h>

#include "sensor/MissingCameras.h"
#include "sensor/ProfileCameras.h"
#include "utility/EchoedText.h"

namespace kx::Sensor {
namespace {

// Runs on the camera: proves that the graph started and the host hears it.
const std::string scriptText = "\n"
                               "        import time\n"
                               "        teststr = b'go'\n"
                               "        buf = Buffer(len(teststr))\n"
                               "        buf.setData(teststr)\n"
                               "        while True:\n"
                               "            node.io['out'].send(buf)\n"
                               "            time.sleep(20)\n"
                               "    ";

// The script sends once when it starts and then every 20 seconds, so this wait covers only its
// first message.
constexpr auto answerTimeout = std::chrono::seconds(10);

dai::Pipeline probeGraph()
{
    dai::Pipeline pipeline;
    auto script = pipeline.create<dai::node::Script>();
    script->setScript(scriptText);
    auto out = pipeline.create<dai::node::XLinkOut>();
    out->setStreamName("out");
    // The host reads this output by the stream name "out", which answered must use too.
    script->outputs["out"].link(out->input);
    return pipeline;
}

bool answered(dai::Device& device)
{
    // Non-blocking and at most two messages deep; only one message is read from it.
    auto queue = device.getOutputQueue("out", 2, false);
    bool timedOut = false;
    std::shared_ptr<dai::Buffer> message;
    try {
        // On expiry the get sets timedOut rather than throwing.
        message = queue->get<dai::Buffer>(answerTimeout, timedOut);
    } catch (const std::runtime_error&) {
        // A queue closed under the get says no more than that, often with no text at all.
        return false;
    }
    if (timedOut || !message)
        return false;
    const auto& data = message->getData();
    // Only the exact two bytes the script sends count; a buffer of any other size or content is no
    // answer.
    return data.size() == 2 && data[0] == 'g' && data[1] == 'o';
}

bool has(const std::vector<dai::ConnectionInterface>& interfaces, dai::ConnectionInterface kind)
{
    return std::find(interfaces.begin(), interfaces.end(), kind) != interfaces.end();
}

HardwareCapabilities capabilities(dai::Device& device)
{
    // The calibration's camera data is keyed by socket, which the loop below looks up for each
    // connected camera.
    const dai::EepromData eeprom = device.readCalibration().getEepromData();
    const std::vector<dai::CameraFeatures> cameras = device.getConnectedCameraFeatures();

    // Every camera must have been calibrated at the factory.
    for (const auto& camera : cameras)
        if (eeprom.cameraData.count(camera.socket) == 0)
            throw std::out_of_range(noCalibration(
                fmt::format("invalid unordered_map<K, T> key: the sensor's \"{}\" camera has no factory calibration",
                            kx::utility::echoed(camera.name)),
                camera.name));

    HardwareCapabilities cap;
    cap.depthIlluminator = !device.getIrDrivers().empty();
    // The camera flags depend on whether there are infrared drivers, so depthIlluminator is set
    // first.
    const CameraFlags flags = cameraFlags(cameras, cap.depthIlluminator);
    cap.depth = flags.depth;
    cap.pointcloud = flags.pointcloud;
    cap.color = flags.color;
    cap.colorAutoFocus = flags.colorAutoFocus;
    cap.ir = flags.ir;
    cap.thermal = flags.thermal;
    // These three are fixed, whatever the camera reports.
    cap.playermap = false;
    cap.skeleton = false;
    cap.neuralNet = true;
    cap.imu = !device.getConnectedIMU().empty();

    const auto interfaces = device.getConnectionInterfaces();
    // For example, USB and Ethernet interfaces give connect {connectUsb, connectNetwork} and poe
    // true. Wi-Fi counts only without Ethernet, so connectNetwork appears at most once, and Wi-Fi
    // alone leaves poe false.
    if (has(interfaces, dai::ConnectionInterface::USB))
        cap.connect.push_back(connectUsb);
    if (has(interfaces, dai::ConnectionInterface::ETHERNET)) {
        cap.connect.push_back(connectNetwork);
        cap.poe = true;
    } else if (has(interfaces, dai::ConnectionInterface::WIFI)) {
        cap.connect.push_back(connectNetwork);
    }
    // The raw calibration and camera features go with the profile, for whatever later reads its
    // camera data.
    cap.custom = {{"eeprom", eeprom}, {"camerasFeatures", cameras}};
    return cap;
}

} // namespace

HardwareProfile probeDevice(std::string mxid)
{
    const auto [found, info] = dai::DeviceBase::getDeviceByMxId(mxid);
    if (!found)
        throw std::runtime_error("No unused sensor available");

    // The device closes when it goes out of scope, on every path.
    dai::Device device(probeGraph(), info);
    // Building the device with the probe graph starts the script, so the reply can arrive while
    // answered listens.
    if (!answered(device))
        throw std::runtime_error("Failed to identify sensor capabilities for " + mxid);

    HardwareProfile profile;
    const std::string product = device.getProductName();
    profile.make = "Luxonis";
    profile.name = device.getDeviceName();
    profile.models = {product};
    // The token is the product name lower-cased; it is also the key the profile is stored under.
    profile.token = productToken(product);
    profile.cap = capabilities(device);
    return profile;
}

} // namespace kx::Sensor
