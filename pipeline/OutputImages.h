// The image each matrix output makes of an assembled set, in the output's element type, from
// the owner's device tables, kernels and settings. The settings fixed while the sensor is
// open are read once; those the owner may change while it runs (@onlyplayers, @undistort,
// the depth scale, the output types) again by refresh(); @flipx and @irgamma, atomics of the
// settings, as they are. Called by the output stages on several threads at once.
#pragma once

#include "media/Capture.h"
#include "media/FourCC.h"
#include "media/FrameType.h"
#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "pipeline/FrameStages.h"
#include "sensor/CachedTables.h"
#include "sensor/ColorFormat.h"
#include "sensor/SensorTypes.h"
#include "tracking/TrackedSkeletons.h"

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace kx::Sensor {

template <class Owner>
class OutputImages {
public:
    using OutputSet = Capture<cv::UMatmeta, std::shared_ptr<trackedSkeletons_t>>;

    // The colour output and the camera's image it was made from.
    struct Color {
        cv::UMatmeta source;
        cv::UMatmeta image;
    };

    OutputImages(Owner& owner, const media::Transcoder& transcoder, AlignData align)
        : owner_(owner), transcoder_(transcoder), align_(align), colorFormat_(colorFourCC(owner.settings.driver.colormap))
    {
        refresh();
    }

    // The owner calls it on the thread that changed one of the settings read here.
    void refresh();

    cv::UMatmeta depth(const OutputSet& set) const;
    Color color(const OutputSet& set) const;
    cv::UMatmeta ir(const OutputSet& set) const;
    cv::UMatmeta player(const OutputSet& set) const;
    cv::UMatmeta pointcloud(const OutputSet& set) const;

private:
    // The outputs by matrix outlet.
    enum Output : std::size_t { depthOutput = 0, colorOutput, irOutput, playerOutput, pointcloudOutput, outputCount };

    struct LiveSettings {
        std::atomic<std::int32_t> onlyPlayers{0};
        std::atomic<bool> undistort{false};
        std::atomic<float> depthScale{0.001f};
        std::array<std::atomic<std::int32_t>, outputCount> outputTypes{};
    };

    std::int32_t outputType(Output output) const noexcept { return live_.outputTypes[output].load(); }
    cv::UMatmeta undistort(cv::UMatmeta frame) const;
    cv::UMatmeta pointsOf(const cv::UMatmeta& depth, int type, bool flip) const;

    Owner& owner_;
    // Every conversion the images need: the pipeline's.
    const media::Transcoder& transcoder_;
    // Fixed while the sensor is open (their setters refuse), so read once.
    AlignData align_;
    media::FourCC colorFormat_;
    LiveSettings live_;
};

template <class Owner>
void OutputImages<Owner>::refresh()
{
    const auto& s = owner_.settings;
    live_.onlyPlayers.store(s.tracking.onlyPlayers);
    live_.undistort.store(s.driver.undistort != 0);
    live_.depthScale.store(owner_.mmToUnits);
    // A box without the point-cloud output has four entries.
    static constexpr std::array<std::int32_t, outputCount> fallback{CV_32SC1, CV_8UC1, CV_32SC1, CV_32SC1, CV_32FC3};
    for (std::size_t i = 0; i < outputCount; ++i)
        live_.outputTypes[i].store(i < owner_.outputTypes.size() ? static_cast<std::int32_t>(owner_.outputTypes[i]) : fallback[i]);
}

template <class Owner>
cv::UMatmeta OutputImages<Owner>::depth(const OutputSet& set) const
{
    cv::UMatmeta frame = onlyPlayers(set.depth, set.player, std::nullopt, live_.onlyPlayers.load());
    frame = undistort(std::move(frame));
    return convertOutput(frame, outputType(depthOutput), live_.depthScale.load());
}

template <class Owner>
typename OutputImages<Owner>::Color OutputImages<Owner>::color(const OutputSet& set) const
{
    const cv::UMatmeta source = alignToColor(set.initial_depth, set.color, align_).second;
    cv::UMatmeta frame = source.convert(transcoder_, colorFormat_, CV_8U, true);
    frame = onlyPlayers(frame, set.player, std::nullopt, live_.onlyPlayers.load());
    frame = undistort(std::move(frame));
    const int elementDepth = CV_MAT_DEPTH(outputType(colorOutput));
    return {source, convertOutput(frame, elementDepth, elementDepth == CV_8U ? 1.0 : 1.0 / 255.0)};
}

// Raised to the inverse gamma by the object's kernel.
template <class Owner>
cv::UMatmeta OutputImages<Owner>::ir(const OutputSet& set) const
{
    cv::UMatmeta frame = alignToColor(set.initial_depth, set.ir, align_).second;
    frame = onlyPlayers(frame, set.player, std::nullopt, live_.onlyPlayers.load());
    frame = undistort(std::move(frame));
    return infraredImage(frame, outputType(irOutput), owner_.settings.pipeline.irGammaInverse.load(), owner_.imageProcessor);
}

template <class Owner>
cv::UMatmeta OutputImages<Owner>::player(const OutputSet& set) const
{
    const cv::UMatmeta frame = undistort(set.player);
    return convertOutput(frame, outputType(playerOutput), 1.0);
}

template <class Owner>
cv::UMatmeta OutputImages<Owner>::pointcloud(const OutputSet& set) const
{
    const std::int32_t bits = live_.onlyPlayers.load();
    const cv::UMatmeta masked = onlyPlayers(set.depth, set.player, (bits & OnlyPlayers::pointcloud) != 0, bits);
    return pointsOf(masked, outputType(pointcloudOutput), owner_.settings.driver.flipX.load());
}

// With @undistort, a frame goes through its camera's maps, which mirror it too with @flipx;
// a UYVY frame, or one whose camera has no maps, is mirrored as without @undistort.
template <class Owner>
cv::UMatmeta OutputImages<Owner>::undistort(cv::UMatmeta frame) const
{
    if (frame.image.empty())
        return frame;
    if (live_.undistort.load() && frame.format != media::fourcc::uyvy) {
        // Map 1 and 2 of the depth camera, then of the colour camera; copies share them, so
        // the lock is held only to take them.
        const std::size_t first = frame.frameType == media::FrameType::color ? 2 : 0;
        const auto [map1, map2] = owner_.oak.cache.read([first](const CachedTables::Tables& tables) {
            return std::pair{tables.undistortMaps[first], tables.undistortMaps[first + 1]};
        });
        if (!map1.empty())
            return remapFrame(frame, map1, map2);
    }
    return owner_.settings.driver.flipX.load() ? frame.flip(1) : frame;
}

// Points of the depth frame through the device's ray table; all zero while there is no
// table (the device is not started, or its pose not yet published).
template <class Owner>
cv::UMatmeta OutputImages<Owner>::pointsOf(const cv::UMatmeta& depth, int type, bool flip) const
{
    if (depth.image.empty())
        return {};
    // The table and its origin of one update, taken together under the lock.
    const PointCloudTables tables = owner_.oak.cache.pointCloud();
    cv::UMatmeta cloud;
    if (tables.lut.empty()) {
        cloud = cv::UMatmeta(depth.image.size(), type, cv::Scalar::all(0), depth.image.usageFlags);
    } else {
        cloud = cv::UMatmeta(depth.image.size(), type, depth.image.usageFlags);
        owner_.imageProcessor.template lut_pointcloud<unsigned short>(depth, tables.lut, cloud.image,
                                                                      tables.translation, flip);
    }
    cloud.format = CV_MAT_CN(type) == 3 ? media::fourcc::rw3f : media::fourcc::rw4f;
    cloud.frameType = media::FrameType::pointcloud;
    cloud.sequence = depth.sequence;
    cloud.time = depth.time;
    return cloud;
}

} // namespace kx::Sensor
