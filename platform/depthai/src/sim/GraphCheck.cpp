/*
 * Checks a pipeline against the simulated product before it runs, and collects error messages
 * rather than stopping at the first. Each node is matched by type. Color and mono cameras are
 * checked against the preset's cameras, sensor modes and frame rates, and color cameras also
 * against the ISP rules. An IMU needs the preset to have one, and a Script must be accepted by
 * parseProbeScript. A stereo mesh of the wrong size throws std::runtime_error instead of adding a
 * message.
 */
#include "GraphCheck.hpp"

#include <numeric>
#include <stdexcept>

#include <fmt/format.h>

#include "ProbeScript.hpp"
#include "SensorModes.hpp"
#include "depthai/pipeline/node/IMU.hpp"
#include "depthai/pipeline/node/Script.hpp"
#include "depthai/pipeline/node/StereoDepth.hpp"

namespace daisim {
namespace {

using Errors = std::vector<std::string>;

// The camera, its mode and its frame rate; the camera's features when all is well.
const dai::CameraFeatures* checkCamera(const char* node, const Preset& preset, const std::string& name,
                                       dai::CameraBoardSocket socket, Size size, float fps, Errors& errors)
{
    // A miss is reported with requestedCamera's wording of what the node asked for.
    const auto* camera = findCamera(preset.cameras, name, socket);
    if (camera == nullptr) {
        errors.push_back(fmt::format("[{}] camera '{}' not found", node, requestedCamera(name, socket)));
        return nullptr;
    }
    // The first mode of the requested size decides. An fps outside its range is an error even if a
    // later mode of that size would allow it.
    for (const auto& mode : camera->configs) {
        if (mode.width != size.width || mode.height != size.height)
            continue;
        if (fps < mode.minFps || fps > mode.maxFps) {
            errors.push_back(fmt::format("[{}] fps {} outside {}..{} for {}x{}", node, fps, mode.minFps, mode.maxFps,
                                         size.width, size.height));
            return nullptr;
        }
        // Returning the camera tells the caller the sensor mode is valid, so the ISP can be
        // checked.
        return camera;
    }
    errors.push_back(
        fmt::format("[{}] sensor mode {}x{} not supported by '{}'", node, size.width, size.height, camera->name));
    return nullptr;
}

// Sim rule: a reduced scale of at most 16/63 and no upscaling; a video inside the ISP
// output with even sides (NV12).
void checkIsp(const dai::node::ColorCamera& color, Size sensor, Errors& errors)
{
    const auto& p = color.properties;
    auto invalid = [&](const std::string& why) {
        errors.push_back(fmt::format("[{}] invalid ISP configuration: {}", color.getName(), why));
    };
    // Only the horizontal scale is read, and it is applied to both sides.
    int num = p.ispScale.horizNumerator;
    int den = p.ispScale.horizDenominator;
    Size isp = sensor;
    // A scale of 0/0 means none was set, so the ISP output keeps the sensor size.
    if (num != 0 || den != 0) {
        if (num <= 0 || den <= 0)
            return invalid(fmt::format("scale {}/{}", num, den));
        // The scale is reduced first, so 2/4 is checked as 1/2 and 32/126 passes as 16/63.
        const int divisor = std::gcd(num, den);
        num /= divisor;
        den /= divisor;
        if (num > 16 || den > 63 || num > den)
            return invalid(fmt::format("scale {}/{} not supported", num, den));
        // Sides are rounded up. For example, a 4056x3040 sensor at 1/3 gives 1352x1014.
        isp = {(sensor.width * num + den - 1) / den, (sensor.height * num + den - 1) / den};
    }
    // A video width of zero or less means none was set, and the video is then the whole ISP
    // output.
    const Size video = p.videoWidth > 0 ? Size{p.videoWidth, p.videoHeight} : isp;
    if (video.width > isp.width || video.height > isp.height)
        return invalid(fmt::format("video {}x{} larger than ISP output {}x{}", video.width, video.height, isp.width,
                                   isp.height));
    if (video.width % 2 != 0 || video.height % 2 != 0)
        invalid(fmt::format("odd NV12 size {}x{}", video.width, video.height));
}

// The mono camera feeding an input of `node`, if any.
const dai::node::MonoCamera* monoFeeding(const dai::Pipeline& pipeline, const dai::Node& node, const char* input)
{
    for (const auto& link : pipeline.getConnections()) {
        // The first link into the named input decides. When its source is not a mono camera the
        // cast yields nullptr and the search stops.
        if (link.inputId != node.id || link.inputName != input)
            continue;
        for (const auto& other : pipeline.getAllNodes())
            if (other->id == link.outputId)
                return dynamic_cast<const dai::node::MonoCamera*>(other.get());
    }
    return nullptr;
}

// The mesh holds, per row of samples, a (y, x) float pair per sample plus two padding
// floats when the width is odd.
void checkMesh(const dai::Pipeline& pipeline, const dai::node::StereoDepth& stereo, const Faults& faults)
{
    const auto& p = stereo.properties;
    if (p.meshLeft.empty() && p.meshRight.empty())
        return;
    const auto* mono = monoFeeding(pipeline, stereo, "left");
    // The mesh is sized from the left camera's resolution, so a mesh with no left camera fails the
    // whole check.
    if (mono == nullptr)
        throw std::runtime_error("StereoDepth has a mesh but no left camera");
    const Size size = sensorSize(mono->properties.resolution);
    // Both steps default to 16 when unset.
    const int stepWidth = p.meshStepWidth.value_or(16);
    const int stepHeight = p.meshStepHeight.value_or(16);
    if (stepWidth <= 0 || stepHeight <= 0)
        throw std::runtime_error(fmt::format("Mesh step {}x{} is not valid", stepWidth, stepHeight));
    // For example, 1280x800 with step 16 gives 51 rows and 81 samples with no padding, since the
    // width is even, so 4*51*162 = 33048 bytes are expected.
    const std::size_t rows = static_cast<std::size_t>(size.height / stepHeight + 1);
    const std::size_t samples = static_cast<std::size_t>(size.width / stepWidth + 1);
    const std::size_t expected = 4 * rows * (2 * samples + (size.width % 2 != 0 ? 2 : 0));
    // Both meshes must have the expected size, so setting one and leaving the other empty fails
    // too.
    for (const auto* mesh : {&p.meshLeft, &p.meshRight}) {
        // The meshLimitBytes fault makes a mesh above the limit fail as a size mismatch, even when
        // its size is the expected one.
        const bool overLimit = faults.meshLimitBytes && mesh->size() > *faults.meshLimitBytes;
        if (mesh->size() != expected || overLimit)
            throw std::runtime_error(fmt::format("Mesh size mismatch: expected {} bytes for {}x{} step {}, got {}",
                                                 expected, size.width, size.height, stepWidth, mesh->size()));
    }
}

} // namespace

std::vector<std::string> checkGraph(const dai::Pipeline& pipeline, const Preset& preset, const Faults& faults)
{
    Errors errors;
    for (const auto& node : pipeline.getAllNodes()) {
        if (const auto* color = dynamic_cast<const dai::node::ColorCamera*>(node.get())) {
            const auto& p = color->properties;
            // An AUTO socket is taken as CAM_A for a color camera, and as CAM_B for a mono camera
            // below, before the camera is looked up.
            const auto socket = p.boardSocket == dai::CameraBoardSocket::AUTO ? dai::CameraBoardSocket::CAM_A : p.boardSocket;
            const Size size = sensorSize(p.resolution);
            // The ISP is checked only after the camera and its mode pass, since it needs a valid
            // sensor size.
            if (checkCamera(color->getName(), preset, p.cameraName, socket, size, p.fps, errors))
                checkIsp(*color, size, errors);
        } else if (const auto* mono = dynamic_cast<const dai::node::MonoCamera*>(node.get())) {
            const auto& p = mono->properties;
            const auto socket = p.boardSocket == dai::CameraBoardSocket::AUTO ? dai::CameraBoardSocket::CAM_B : p.boardSocket;
            checkCamera(mono->getName(), preset, p.cameraName, socket, sensorSize(p.resolution), p.fps, errors);
        } else if (const auto* stereo = dynamic_cast<const dai::node::StereoDepth*>(node.get())) {
            // checkMesh throws rather than adding to errors, so a bad mesh ends the check at once.
            checkMesh(pipeline, *stereo, faults);
        } else if (dynamic_cast<const dai::node::IMU*>(node.get())) {
            if (preset.imu.empty())
                errors.push_back("[IMU] no IMU on this device");
        } else if (const auto* script = dynamic_cast<const dai::node::Script*>(node.get())) {
            if (!parseProbeScript(script->properties.scriptText))
                errors.push_back("[Script] script not supported by simulator");
        }
    }
    // An empty list means every node passed.
    return errors;
}

} // namespace daisim
