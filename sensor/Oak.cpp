/*
 * Forwards the Oak's controls, stereo settings, projector brightness, news, gravity and table
 * calls to shared helpers, each of which needs the camera running or a device open. Stereo changes
 * go through sendStereoConfig, which edits a copy of the kept settings and stores it only once the
 * send has returned. takeNews reports a closed device once per start; otherwise it gathers the
 * stream watch's findings.
 */
#include "sensor/Oak.h"

#include "sensor/CameraControls.h"
#include "sensor/ControlValue.h"
#include "sensor/Gravity.h"
#include "sensor/StereoValues.h"

#include <stdexcept>

namespace kx::Sensor {

bool Oak::setColorExposure(std::optional<std::int64_t> exposureUs, std::optional<std::int32_t> iso)
{
    return setExposure(started, colorControlQueue, controlValue(exposureUs), controlValue(iso));
}

bool Oak::setMonoExposure(std::optional<std::int64_t> exposureUs, std::optional<std::int32_t> iso)
{
    return setExposure(started, monoControlQueue, controlValue(exposureUs), controlValue(iso));
}

void Oak::setWhiteBalance(std::optional<std::int32_t> kelvin)
{
    Sensor::setWhiteBalance(started, colorControlQueue, kelvin);
}

bool Oak::setPowerFrequency(int powerFrequency)
{
    return Sensor::setPowerFrequency(started, colorControlQueue, powerFrequency);
}

bool Oak::setColorFocus(std::optional<float> focus)
{
    // Checked before the profile, so an idle camera returns false rather than throwing, even when
    // it is fixed-focus.
    if (!started || !colorControlQueue)
        return false;
    if (!hardwareProfile.cap.colorAutoFocus)
        throw std::invalid_argument("Camera is fixed-focus; unable to change focus");
    return sendCameraControl(started, colorControlQueue, focusControl(focus));
}

namespace {

// Changes a copy, so that the settings kept are those the device last accepted.
template <class Change>
bool sendStereoConfig(bool started, const std::shared_ptr<dai::DataInputQueue>& queue,
                      std::unique_ptr<dai::StereoDepthConfig>& kept, Change change)
{
    if (!started || !queue || !kept)
        return false;
    dai::StereoDepthConfig config;
    // The settings are copied through get and set, as the start does, so the copy shares nothing
    // with the kept configuration.
    config.set(kept->get());
    change(config);
    // A throw here skips the next line, so `kept` still holds what the device last accepted, and
    // the next change starts from that.
    sendCameraControl(started, queue, config);
    kept->set(config.get());
    return true;
}

} // namespace

bool Oak::setDepthVisibility(std::int32_t depthVisibility)
{
    return sendStereoConfig(started, depthConfigQueue, stereoConfig, [&](dai::StereoDepthConfig& config) {
        // A visibility of 0 turns the left-right check off; a threshold is still derived from it
        // and sent.
        config.setLeftRightCheck(depthVisibility != 0).setLeftRightCheckThreshold(leftRightCheckThreshold(depthVisibility));
    });
}

bool Oak::setDepthConfidence(float depthConfidence)
{
    return sendStereoConfig(started, depthConfigQueue, stereoConfig, [&](dai::StereoDepthConfig& config) {
        config.setConfidenceThreshold(confidenceThreshold(depthConfidence));
    });
}

void Oak::setIrDotBrightness(float intensity)
{
    // Without a device this does nothing. It needs only the device, not `started`, so the start
    // can switch the projectors before it sets `started`.
    if (device)
        Sensor::setIrDotBrightness(*device, hardwareProfile, intensity);
}

void Oak::setIrFloodBrightness(float intensity)
{
    if (device)
        Sensor::setIrFloodBrightness(*device, hardwareProfile, intensity);
}

DeviceNews Oak::takeNews()
{
    DeviceNews news;
    if (!started || !device)
        return news;
    // A device gone says nothing of its streams: they all stopped with it.
    if (device->isClosed()) {
        // exchange returns the previous flag, so only the first call after a start reports the
        // loss and the MxId. Later calls return empty news until a new start clears the flag.
        news.lost = !lossReported.exchange(true);
        if (news.lost)
            news.mxId = mxId;
        return news;
    }
    if (streamWatch) {
        const StreamWatch::Findings found = streamWatch->look();
        news.silent = found.silent;
        news.sentNothing = found.sentNothing;
        news.setsLate = found.setsLate;
    }
    // The MxId goes with the news only when one of these findings is set, so news without an MxId
    // carries nothing to report.
    if (news.silent != media::FrameType::none || news.sentNothing || news.setsLate.count() != 0)
        news.mxId = mxId;
    return news;
}

std::optional<Eigen::Vector3d> Oak::readGravity()
{
    return Sensor::readGravity(imuQueue, calibration);
}

void Oak::updatePointCloudLUT(AlignData align, const Eigen::Transform<float, 3, Eigen::Affine>& transform)
{
    // `started` is passed down, so the cache decides itself to do nothing while idle.
    cache.updatePointCloudLUT(started, calibration, align, transform);
}

void Oak::resetCachedTables()
{
    cache.resetCachedTables();
}

} // namespace kx::Sensor
