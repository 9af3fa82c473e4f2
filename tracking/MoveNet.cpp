/*
 * Runs the pose network on each set's colour image and turns its output into tracked people and
 * skeletons. The constructor checks the settings and opens the network. infer decodes and tracks
 * the poses and queues them with their set behind resultMutex_. popResult takes the oldest pair
 * and builds the metadata document from it. skeletons hands that document and the depth frame to
 * PlayerSkeletons, with the current smoothing, filter reset and placement.
 */
#include "tracking/MoveNet.h"

#include "media/FourCC.h"
#include "media/FrameType.h"
#include "ml/ModelFile.h"
#include "ml/OrtFrameRunner.h"
#include "ml/OrtInferenceRunner.h"
#include "sensor/SensorTypes.h"
#include "tracking/FrameMetadata.h"
#include "tracking/PoseDecode.h"
#include "utility/ModuleFolder.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kx::Sensor::Model {

namespace {

// Tracks unseen for a second expire; a pose must resemble its track this much.
constexpr std::uint64_t trackTimeoutMs = 1000;
constexpr float trackThreshold = 0.2f;

// The network's input: RGB, fill-cropped to its input size, int32 elements, planes first.
ActionList poseInputActions()
{
    const std::vector<ActionToken> program{"rgb", "centercrop", "resize", std::int64_t{poseInputSize.width},
                                           std::int64_t{poseInputSize.height}, "int32", "nchw"};
    return parseActions(program);
}

constexpr std::int32_t orientedJoints = 2; // @skeleton: joints with orientation

// The checks run in the order the header lists, so only the first unmet requirement is reported.
// Only the model's file name is compared, so the folder may be anywhere.
void checkSettings(const DriverSettings& driver, const TrackingSettings& tracking, const std::filesystem::path& model)
{
    if (driver.skeleton == orientedJoints)
        throw std::runtime_error("skeleton joint orientation feature not yet implemented");
    if (driver.playermap != 0 || tracking.onlyPlayers.load() != 0)
        throw std::runtime_error("playermap feature not yet implemented");
    if (driver.colormap == 0)
        throw std::runtime_error("Body tracking requires @colormap output");
    if (driver.depthmap == 0)
        throw std::runtime_error("Body tracking requires `@depthmap 1` during beta");
    if (static_cast<AlignData>(driver.align) != AlignData::color)
        throw std::runtime_error("Body tracking requires `@align color` during beta");
    if (model.filename().string() != bodyTrackingModelFile)
        throw std::runtime_error(std::string("Body tracking requires model: ") + bodyTrackingModelFile);
}

// A relative setting is resolved against the folder getMainDllDirectory returns; an absolute one
// is used as it is.
std::filesystem::path modelPath(const std::filesystem::path& setting)
{
    if (setting.is_relative())
        return std::filesystem::path(getMainDllDirectory()) / setting;
    return setting;
}

} // namespace

template <class Device>
MoveNet<Device>::MoveNet(const DriverSettings* driver, TrackingSettings* settings, const Calibration& calibration)
    : settings_(settings),
      colorCamera_(cameraModelFromCalibration(calibration.color)),
      tracker_(trackTimeoutMs, trackThreshold),
      actions_(poseInputActions())
{
    const std::filesystem::path model = modelPath(settings_->model);
    checkSettings(*driver, *settings_, model);
    runner_ = namingModelAttribute("@skelmodel", [&] {
        return std::make_unique<OrtFrameRunner>(
            std::make_unique<OrtInferenceRunner>(model, settings_->compute, settings_->device), model);
    });
}

template <class Device>
MoveNet<Device>::~MoveNet() = default;

template <class Device>
bool MoveNet<Device>::infer(const media::Transcoder& transcoder, TrackedSet set)
{
    const cv::UMatmeta rgb = set.color.convert(transcoder, media::fourcc::rgb);
    const cv::UMatmeta input = applyActions(actions_, rgb, transcoder);
    const InferenceRunner::NamedFrames outputs = runner_->run(std::span<const cv::UMatmeta>(&input, 1));
    // An empty output list is refused with an error naming the expected shape.
    if (outputs.empty())
        throw std::runtime_error("Body tracking model output is not float 1x6x56");
    // Only the first named output is decoded, with the width and height of the converted colour
    // image.
    auto poses = std::make_unique<std::vector<Pose>>(
        decodePoses(outputs.front().second.image.getMat(cv::ACCESS_READ), {rgb.image.cols, rgb.image.rows}));
    // The tracker sees each set's poses before they are queued, in the order the infer calls reach
    // it.
    tracker_.update(*poses, rgb.time.count());
    // The set carries the RGB conversion onward only when the conversion produced an image;
    // otherwise it keeps its own colour frame.
    if (!rgb.image.empty())
        set.color = rgb;
    // Only the queue is under the lock, so sets come out of popResult in the order their infer
    // calls reached this line.
    std::scoped_lock lock(resultMutex_);
    results_.emplace_back(std::move(poses), std::move(set));
    return true;
}

template <class Device>
typename MoveNet<Device>::TrackedSet MoveNet<Device>::popResult()
{
    Result result;
    {
        std::scoped_lock lock(resultMutex_);
        if (results_.empty())
            return {};
        result = std::move(results_.front());
        results_.pop_front();
    }
    TrackedSet set = std::move(result.second);
    // Built outside the lock, from the colour frame's sequence and time.
    set.payload = std::make_shared<nlohmann::json>(
        FrameMetadata::make(*result.first, set.color.sequence.count(), set.color.time.count()));
    set.flags |= media::FrameType::body;
    return set;
}

template <class Device>
trackedSkeletons_t MoveNet<Device>::updateSkeletons(const TrackedSet& set)
{
    std::array<float, 5> smoothing{};
    for (std::size_t i = 0; i < smoothing.size(); ++i)
        smoothing[i] = settings_->smoothing[i].load();
    const PlayerSkeletons::Inputs inputs{
        smoothing, settings_->filterReset, {colorCamera_, settings_->worldTransform.get().sensor.matrix()}};
    // A set without a payload gets a null document. PlayerSkeletons then fails to find "bd" in it,
    // rolls the frame back and returns an empty skeleton set for the depth frame's sequence.
    static const nlohmann::json noDocument;
    return players_.updateSkeletons(set.payload ? *set.payload : noDocument, set.depth, inputs);
}

template <class Device>
typename MoveNet<Device>::SkeletonSet MoveNet<Device>::skeletons(TrackedSet set)
{
    // Every image and field of the set is copied across; only the payload is replaced, by the
    // skeletons.
    SkeletonSet out;
    out.flags = set.flags;
    out.time = set.time;
    out.depth = set.depth;
    out.color = set.color;
    out.ir = set.ir;
    out.player = set.player;
    out.pointcloud = set.pointcloud;
    out.initial_depth = set.initial_depth;
    out.named = set.named;
    out.payload = std::make_shared<trackedSkeletons_t>(updateSkeletons(set));
    out.flags |= media::FrameType::body;
    return out;
}

template class MoveNet<Oak>;

} // namespace kx::Sensor::Model

namespace kx::Sensor {

std::shared_ptr<Model::BodyTrackingModel> makeBodyTrackingModel(const DriverSettings& driver,
                                                                TrackingSettings& settings,
                                                                const Calibration& calibration)
{
    // The model keeps pointers to driver and settings, so both must outlive it.
    return std::make_shared<Model::MoveNet<Oak>>(&driver, &settings, calibration);
}

} // namespace kx::Sensor
