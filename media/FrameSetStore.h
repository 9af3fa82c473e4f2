// Frame sets being assembled from frames that arrive one by one on other threads, keyed
// by sequence number; the newest complete set is handed out on request.
#pragma once

#include "media/FrameTraits.h"
#include "media/FrameType.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kx::Sensor {

// C is a Capture. Nothing is reported: late data and data of a set that can no longer be
// kept are dropped silently. Every operation holds the mutex for its whole length and
// waits for nothing else.
template <class C>
class FrameSetStore {
public:
    using Frame = typename C::frame_type;
    using Payload = typename C::payload_type;
    using NamedFrames = std::vector<std::pair<std::string, Frame>>;

    static constexpr std::size_t maxPending = 30;

    // `name` is "input " for the device store and "output" for the pipeline's results.
    FrameSetStore(std::string name, media::FrameType expectedMask)
        : expectedMask_(expectedMask), name_(std::move(name))
    {
    }
    FrameSetStore(const FrameSetStore&) = delete;
    FrameSetStore& operator=(const FrameSetStore&) = delete;

    const std::string& name() const { return name_; }

    // The flags a set must have, exactly, to be complete.
    void setExpectedMask(media::FrameType mask)
    {
        std::lock_guard lock(mutex_);
        expectedMask_ = mask;
    }
    media::FrameType expectedMask() const
    {
        std::lock_guard lock(mutex_);
        return expectedMask_;
    }

    // Each put returns true when its input started a new pending set.
    bool put(Frame frame)
    {
        if (FrameTraits<Frame>::empty(frame))
            return false;
        return file(FrameTraits<Frame>::key(frame), [&](C& set, bool) { set.add(std::move(frame)); });
    }

    bool put(Payload skeletons)
        requires(!std::is_same_v<Payload, std::nullptr_t>)
    {
        if (!skeletons)
            return false;
        const std::int64_t key = PayloadTraits<Payload>::key(skeletons);
        return file(key, [&](C& set, bool) { set.setSkeletons(std::move(skeletons)); });
    }

    // A model's result for the image `source`, which the tensors were made from: the set of
    // its key takes the whole list with its set document (none without one), and a set it
    // starts takes its time too. An empty list (every output left out, or no result made)
    // completes its set all the same, so that the set goes out without the model's outputs.
    bool put(const Frame& source, NamedFrames tensors, std::shared_ptr<const std::string> document)
    {
        const std::int64_t key = FrameTraits<Frame>::key(source);
        const auto time = source.time;
        return file(key, [&](C& set, bool started) {
            if (started)
                set.time = time;
            set.named = std::move(tensors);
            set.document = std::move(document);
            set.flags |= media::FrameType::inference_tensor;
        });
    }

    // The newest complete set, which is removed with every older pending set; an empty set
    // (flags 0) when none is complete. Newer incomplete sets stay.
    C take()
    {
        std::lock_guard lock(mutex_);
        if (expectedMask_ == media::FrameType::none)
            return C{};
        for (auto newest = pending_.rbegin(); newest != pending_.rend(); ++newest) {
            if (newest->second.flags != expectedMask_)
                continue;
            const auto found = std::prev(newest.base());
            C set = std::move(found->second);
            lastTaken_ = found->first;
            pending_.erase(pending_.begin(), std::next(found));
            return set;
        }
        return C{};
    }

private:
    // Files an input under `key` with `fill(set, started)`.
    template <class Fill>
    bool file(std::int64_t key, Fill&& fill)
    {
        std::lock_guard lock(mutex_);
        if (key <= lastTaken_)
            return false; // late data of a set that is gone
        auto found = pending_.find(key);
        const bool started = found == pending_.end();
        if (started) {
            if (pending_.size() >= maxPending) {
                // A stream that stopped must not freeze the output: the oldest set gives
                // way to a newer key, but an even older key has no place.
                if (key < pending_.begin()->first)
                    return false;
                pending_.erase(pending_.begin());
            }
            found = pending_.try_emplace(key).first;
        }
        fill(found->second, started);
        if (found->second.flags == expectedMask_)
            pending_.erase(pending_.begin(), found);
        return started;
    }

    mutable std::mutex mutex_;
    std::int64_t lastTaken_ = std::numeric_limits<std::int64_t>::min();
    media::FrameType expectedMask_;
    std::map<std::int64_t, C> pending_;
    std::string name_;
};

} // namespace kx::Sensor
