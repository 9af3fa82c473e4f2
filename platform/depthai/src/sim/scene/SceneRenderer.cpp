/*
 * Renders camera images of a scene for a given rig pose and tick, and caches the work in layers
 * checked against one epoch counter. The setters bump the epoch when something visible changes.
 * After that, the shared geometry, each camera's ray cast and each image kind are rebuilt lazily
 * once their stored epoch falls behind. Per-camera views sit in a most-recently-used list capped
 * at maxViews, each holding its ray map. Every public method shown takes the one mutex before
 * touching any cached state.
 */
#include "SceneRenderer.hpp"

#include "Nv12.hpp"
#include "RayMap.hpp"

namespace daisim::scene {

SceneRenderer::SceneRenderer(Scene scene, DotProjector projector)
    : scene_(std::move(scene)), projector_(projector)
{
}

void SceneRenderer::changed()
{
    // Called only with mutex_ held.
    ++epoch_;
}

void SceneRenderer::setScene(Scene scene)
{
    std::lock_guard lock(mutex_);
    scene_ = std::move(scene);
    changed();
}

void SceneRenderer::setRigPose(const RigPose& pose)
{
    std::lock_guard lock(mutex_);
    // An unchanged pose returns early, so no cached image is thrown away.
    if (pose == pose_)
        return;
    pose_ = pose;
    changed();
}

RigPose SceneRenderer::rigPose() const
{
    std::lock_guard lock(mutex_);
    return pose_;
}

void SceneRenderer::setTick(std::uint64_t tick)
{
    std::lock_guard lock(mutex_);
    if (tick == tick_)
        return;
    tick_ = tick;
    // The tick is stored in any case, but a static scene keeps its images across ticks.
    if (scene_.animated())
        changed();
}

std::uint64_t SceneRenderer::casts() const
{
    std::lock_guard lock(mutex_);
    return casts_;
}

SceneRenderer::View& SceneRenderer::view(const CameraModel& camera)
{
    for (auto it = views_.begin(); it != views_.end(); ++it)
        if (it->camera == camera) {
            // splice moves the found view to the front without copying it.
            views_.splice(views_.begin(), views_, it);
            return views_.front();
        }
    // Evicts the least recently used view; if that camera comes back, its ray map is computed
    // again.
    if (views_.size() == maxViews)
        views_.pop_back();
    View fresh;
    fresh.camera = camera;
    fresh.rays = rayMap(camera);
    views_.push_front(std::move(fresh));
    return views_.front();
}

const HitBuffer& SceneRenderer::hits(View& v)
{
    if (geometryEpoch_ != epoch_) {
        // Geometry is shared by all views and rebuilt once per epoch, with atTick moving orbiting
        // spheres to tick_.
        geometry_ = prepare(atTick(scene_, tick_));
        geometryEpoch_ = epoch_;
    }
    if (v.hitsEpoch != epoch_) {
        // Hits depend on both geometry and pose, so they are redone on any epoch change; casts_
        // counts these casts for casts().
        v.hits = castRays(geometry_, v.rays, placeInWorld(v.camera, pose_));
        v.hitsEpoch = epoch_;
        ++casts_;
    }
    return v.hits;
}

template <typename Key, typename Make>
cv::Mat SceneRenderer::cached(View& v, Cached<Key>& slot, const Key& key, Make make)
{
    // The image is rebuilt when the epoch is stale, the key differs (another range, gains or
    // light), or nothing has been made yet.
    if (slot.epoch != epoch_ || !(slot.key == key) || slot.image.empty()) {
        slot.image = make(hits(v));
        slot.key = key;
        slot.epoch = epoch_;
    }
    // Copies of a cv::Mat share pixel data, so the caller gets the cached buffer.
    return slot.image;
}

cv::Mat SceneRenderer::depth(const CameraModel& camera, const DepthRange& range)
{
    std::lock_guard lock(mutex_);
    View& v = view(camera);
    return cached(v, v.depth, range, [&](const HitBuffer& h) { return depthImage(h, range); });
}

cv::Mat SceneRenderer::depth(const CameraModel& camera, const StereoPair& pair, const StereoSettings& settings)
{
    std::lock_guard lock(mutex_);
    View& v = view(camera);
    return cached(v, v.stereoDepth, StereoKey{pair, settings}, [&](const HitBuffer& h) {
        // Stereo depth needs the whole geometry, the pose and the projector, not just this
        // camera's hits.
        return stereoDepthImage({geometry_, pose_, projector_}, h, pair, settings);
    });
}

cv::Mat SceneRenderer::color(const CameraModel& camera, const ColorGains& gains)
{
    std::lock_guard lock(mutex_);
    View& v = view(camera);
    // The colour image is converted to NV12 before caching, so the cache holds NV12, not BGR.
    return cached(v, v.color, gains, [&](const HitBuffer& h) { return bgrToNv12(colorImage(geometry_, h, gains)); });
}

cv::Mat SceneRenderer::infrared(const CameraModel& camera, const InfraredLight& light)
{
    std::lock_guard lock(mutex_);
    View& v = view(camera);
    return cached(v, v.infrared, light,
                  [&](const HitBuffer& h) { return infraredImage(geometry_, h, pose_, projector_, light); });
}

} // namespace daisim::scene
