/*
 * Drives a simulated mono camera. The constructor resolves the camera from the preset, sets the
 * frame schedule from the fps, builds the sensor model for the resolution and applies the initial
 * control. Each tick renders an infrared picture for every due frame and sends it as RAW8 on
 * "out". Host controls update the settings whose gain scales later pictures.
 */
#include "MonoCameraRunner.hpp"

#include <stdexcept>

#include "CalibratedCamera.hpp"
#include "ImageFrame.hpp"
#include "SensorModes.hpp"
#include "StreamFaults.hpp"

namespace daisim {
namespace {

const dai::CameraFeatures& cameraOf(const SimDevice& device, const dai::MonoCameraProperties& p)
{
    // A socket left on AUTO means the camera on CAM_B.
    const auto socket = p.boardSocket == dai::CameraBoardSocket::AUTO ? dai::CameraBoardSocket::CAM_B : p.boardSocket;
    const auto* camera = findCamera(device.preset().cameras, p.cameraName, socket);
    if (camera == nullptr)
        throw std::runtime_error("MonoCamera: no camera " + requestedCamera(p.cameraName, socket));
    return *camera;
}

} // namespace

// cameraOf runs once for the name and once for the socket; either call throws when the preset
// lacks the camera.
MonoCameraRunner::MonoCameraRunner(const dai::node::MonoCamera& node, const NodeContext& context)
    : context_(context), stream_(cameraOf(context.device, node.properties).name),
      socket_(cameraOf(context.device, node.properties).socket), schedule_(context.start, node.properties.fps),
      linked_(context.linked("out"))
{
    const Size size = sensorSize(node.properties.resolution);
    camera_ = sensorCamera(context.calibration, socket_, {size.width, size.height});
    settings_.apply(node.initialControl);
}

void MonoCameraRunner::control(const std::string&, const dai::ADatatype& message)
{
    // Messages other than CameraControl are ignored.
    if (const auto* control = dynamic_cast<const dai::CameraControl*>(&message))
        settings_.apply(*control);
}

cv::Mat MonoCameraRunner::picture()
{
    const Projector projector = context_.device.projector();
    return context_.device.renderer().infrared(camera_,
                                               {projector.dotIntensity, projector.floodIntensity, settings_.gain()});
}

void MonoCameraRunner::prepare()
{
    // The picture is thrown away; rendering it here takes the first render off the first tick.
    if (linked_)
        picture();
}

void MonoCameraRunner::tick(const Tick& tick, const Send& send)
{
    while (auto number = schedule_.next(tick.deviceTime)) {
        // Skipped frames still use up their numbers, so sequence numbers show gaps.
        if (!linked_ || dropped(tick, stream_))
            continue;
        const cv::Mat image = picture();
        // The device time is the scheduled frame time plus the stream's skew fault.
        FrameInfo info{stream_, dai::ImgFrame::Type::RAW8, camera_.size, static_cast<unsigned>(socket_), *number,
                       schedule_.time(*number) + skew(tick, stream_)};
        send("out", imageFrame(image, info, context_, tick));
    }
}

} // namespace daisim
