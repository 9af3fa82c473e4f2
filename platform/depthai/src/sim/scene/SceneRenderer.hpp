// Images of the scene for any camera of the rig. Every stream configuration (a camera
// model) gets its ray map once; its hits and images are kept until the scene, the rig
// pose or, in an animated scene, the tick changes, so a static scene costs nothing per
// frame. Safe to call from several threads; calls are served one at a time.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include <opencv2/core.hpp>

#include "CameraModel.hpp"
#include "ColorImage.hpp"
#include "DepthImage.hpp"
#include "DotProjector.hpp"
#include "Geometry.hpp"
#include "InfraredImage.hpp"
#include "RayCast.hpp"
#include "RigPose.hpp"
#include "Scene.hpp"
#include "StereoDepth.hpp"
#include "StereoPair.hpp"

namespace daisim::scene {

class SceneRenderer {
public:
    explicit SceneRenderer(Scene scene = defaultScene(), DotProjector projector = {});

    void setScene(Scene scene);
    void setRigPose(const RigPose& pose);
    RigPose rigPose() const;
    // The tick that images show; it matters only for an animated scene.
    void setTick(std::uint64_t tick);

    // The images below are shared with the cache: read them, or copy them before writing
    // (a frame tag, say).

    // CV_16U depth in the camera's frame (see depthImage).
    cv::Mat depth(const CameraModel& camera, const DepthRange& range = {});
    // CV_16U depth in the camera's frame as the stereo pair measures it (see
    // stereoDepthImage).
    cv::Mat depth(const CameraModel& camera, const StereoPair& pair, const StereoSettings& settings);
    // NV12 colour, (rows * 3 / 2) x cols CV_8UC1.
    cv::Mat color(const CameraModel& camera, const ColorGains& gains = {});
    // CV_8U infrared, for the mono cameras and the rectified images.
    cv::Mat infrared(const CameraModel& camera, const InfraredLight& light = {});

    // How many times rays were cast into the scene, for tests of the cache.
    std::uint64_t casts() const;

private:
    template <typename Key>
    struct Cached {
        Key key;
        std::uint64_t epoch = 0;
        cv::Mat image;
    };
    struct StereoKey {
        StereoPair pair;
        StereoSettings settings;
        bool operator==(const StereoKey&) const = default;
    };
    struct View {
        CameraModel camera;
        cv::Mat rays;
        std::uint64_t hitsEpoch = 0;
        HitBuffer hits;
        Cached<DepthRange> depth;
        Cached<StereoKey> stereoDepth;
        Cached<ColorGains> color;
        Cached<InfraredLight> infrared;
    };

    View& view(const CameraModel& camera);
    const HitBuffer& hits(View& view);
    template <typename Key, typename Make>
    cv::Mat cached(View& v, Cached<Key>& slot, const Key& key, Make make);
    void changed();

    static constexpr std::size_t maxViews = 8;

    mutable std::mutex mutex_;
    Scene scene_;
    DotProjector projector_;
    RigPose pose_;
    std::uint64_t tick_ = 0;
    // Starts at 1 so that fresh cache entries (epoch 0) are stale.
    std::uint64_t epoch_ = 1;
    std::uint64_t geometryEpoch_ = 0;
    Geometry geometry_;
    std::uint64_t casts_ = 0;
    std::list<View> views_; // most recently used first
};

} // namespace daisim::scene
