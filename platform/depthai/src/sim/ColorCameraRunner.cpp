/*
 * Simulates a ColorCamera node's "video" output. The constructor resolves the socket, builds the
 * camera model at the video size and applies the initial control, and later control messages
 * update the same settings. Each tick emits every frame the schedule has due by the tick's device
 * time. Each frame is rendered with the current colour gains, stamped with its scheduled time plus
 * phase and skew, and sent as NV12 or JPEG.
 */
#include "ColorCameraRunner.hpp"

#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "CalibratedCamera.hpp"
#include "ImageFrame.hpp"
#include "SensorModes.hpp"
#include "StreamFaults.hpp"

namespace daisim {
namespace {

constexpr const char* stream = "color";

dai::CameraBoardSocket socketOf(const SimDevice& device, const dai::ColorCameraProperties& p)
{
    // AUTO selects CAM_A. findCamera then decides which camera of the preset answers the name and
    // socket.
    const auto socket = p.boardSocket == dai::CameraBoardSocket::AUTO ? dai::CameraBoardSocket::CAM_A : p.boardSocket;
    const auto* camera = findCamera(device.preset().cameras, p.cameraName, socket);
    if (camera == nullptr)
        throw std::runtime_error("ColorCamera: no camera " + requestedCamera(p.cameraName, socket));
    return camera->socket;
}

} // namespace

cv::Size videoSize(const dai::ColorCameraProperties& p)
{
    // An explicit video size wins over the ISP scale.
    if (p.videoWidth > 0 && p.videoHeight > 0)
        return {p.videoWidth, p.videoHeight};
    const Size sensor = sensorSize(p.resolution);
    int num = p.ispScale.horizNumerator;
    int den = p.ispScale.horizDenominator;
    // A zero or negative numerator or denominator means no scaling: the full sensor size.
    if (num <= 0 || den <= 0)
        return {sensor.width, sensor.height};
    const int divisor = std::gcd(num, den);
    num /= divisor;
    den /= divisor;
    // Rounds up after reducing the fraction. A 4056x3040 sensor at 1/3 gives 1352x1014.
    return {(sensor.width * num + den - 1) / den, (sensor.height * num + den - 1) / den};
}

ColorCameraRunner::ColorCameraRunner(const dai::node::ColorCamera& node, const NodeContext& context)
    : context_(context), socket_(socketOf(context.device, node.properties)),
      schedule_(context.start, node.properties.fps), linked_(context.linked("video")), random_(context.spec.seed),
      jitter_(0.0, static_cast<double>(context.spec.colorJitter.count()))
{
    // Rejects a graph that reads the isp or preview outputs, which this runner never produces.
    for (const char* output : {"isp", "preview"})
        if (context.linked(output))
            throw std::logic_error(std::string("ColorCamera output '") + output + "' is not simulated");
    // The picture through the intrinsics the calibration gives at the video size, as the
    // driver reads them back.
    camera_ = sensorCamera(context.calibration, socket_, videoSize(node.properties));
    settings_.apply(node.initialControl);
}

void ColorCameraRunner::control(const std::string&, const dai::ADatatype& message)
{
    if (const auto* control = dynamic_cast<const dai::CameraControl*>(&message))
        settings_.apply(*control);
}

std::chrono::nanoseconds ColorCameraRunner::phase()
{
    auto value = context_.spec.colorPhase;
    // The offset is drawn from a normal distribution around zero and rounded to whole nanoseconds.
    // It is drawn only when jitter is positive; otherwise the phase is exactly colorPhase.
    if (context_.spec.colorJitter.count() > 0)
        value += std::chrono::nanoseconds(std::llround(jitter_(random_)));
    return value;
}

void ColorCameraRunner::prepare()
{
    if (linked_)
        context_.device.renderer().color(camera_, settings_.colorGains());
}

void ColorCameraRunner::tick(const Tick& tick, const Send& send)
{
    // Due frames are consumed from the schedule even when the output is unlinked or the frame is
    // dropped, so the sequence numbers keep counting.
    while (auto number = schedule_.next(tick.deviceTime)) {
        if (!linked_ || dropped(tick, stream))
            continue;
        const cv::Mat image = context_.device.renderer().color(camera_, settings_.colorGains());
        FrameInfo info{stream, dai::ImgFrame::Type::NV12, camera_.size, static_cast<unsigned>(socket_), *number,
                       schedule_.time(*number) + phase() + skew(tick, stream)};
        if (context_.spec.colorEncoding == ColorEncoding::Jpeg) {
            // The tag goes into the picture before it is encoded; the bytes carry none.
            info.type = dai::ImgFrame::Type::BITSTREAM;
            // The tag is the tick index, and only when frameTag is on; jpeg_ draws it into the
            // picture.
            const auto tag = context_.spec.frameTag ? std::optional(static_cast<std::uint64_t>(tick.index))
                                                    : std::nullopt;
            send("video", imageFrame(jpeg_.encode(image, tag), info, context_, tick));
        } else {
            send("video", imageFrame(image, info, context_, tick));
        }
    }
}

} // namespace daisim
