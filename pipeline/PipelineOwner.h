// What the capture pipeline needs of the object that owns it, and of the log it posts its
// failure on. The owner gives, by member: its settings record `settings` (its parts
// `driver`, `pipeline`, `tracking` and `inference`), the element type of each matrix output
// `outputTypes`, the depth scale `mmToUnits`, the device `oak` (its tables in `oak.cache`,
// its body-tracking model in `oak.bodyModel`, its colour camera's size in
// `oak.calibration.color`), the OpenCL image processor `imageProcessor`
// and the OpenCL registry entry `openclEntry`. The log takes a failure through
// `logException`.
#pragma once

#include "media/OclContexts.h"
#include "media/UMatmeta.h"
#include "pipeline/FrameStages.h"
#include "sensor/CachedTables.h"
#include "sensor/Calibration.h"
#include "ml/InferenceSettings.h"
#include "pipeline/PipelineSettings.h"
#include "sensor/Settings.h"
#include "tracking/TrackingSettings.h"
#include "tracking/BodyTrackingModel.h"
#include "utility/Errors.h"

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kx::Sensor {

template <class Owner>
concept PipelineOwner = requires(Owner& owner, const cv::UMatmeta& frame, cv::UMat& image,
                                 const Eigen::Vector3f& origin) {
    { owner.settings.driver } -> std::convertible_to<const DriverSettings&>;
    { owner.settings.pipeline } -> std::convertible_to<const PipelineSettings&>;
    { owner.settings.tracking } -> std::convertible_to<const TrackingSettings&>;
    { owner.settings.inference } -> std::convertible_to<const InferenceSettings&>;
    { owner.outputTypes.size() } -> std::convertible_to<std::size_t>;
    { owner.outputTypes[std::size_t{0}] } -> std::convertible_to<std::int32_t>;
    { owner.mmToUnits } -> std::convertible_to<float>;
    { owner.oak.cache } -> std::convertible_to<CachedTables&>;
    { owner.oak.bodyModel } -> std::convertible_to<std::shared_ptr<Model::BodyTrackingModel>>;
    { owner.oak.calibration.color } -> std::convertible_to<const CameraCalibration&>;
    owner.imageProcessor.template image_gamma<unsigned short, infraredFullScale, 65535>(frame, image, 1.0f);
    owner.imageProcessor.template lut_pointcloud<unsigned short>(frame, image, image, origin, true);
    { owner.openclEntry.key() } -> std::convertible_to<media::ocl_object_key>;
};

template <class Log>
concept FailureLog = requires(Log& log, const utility::runtime_error_location& failure) { log.logException(failure); };

} // namespace kx::Sensor
