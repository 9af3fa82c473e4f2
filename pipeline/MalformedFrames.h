// The frame sets a pipeline gave up because a frame of theirs was malformed: how many, and a
// warning for the first malformed frame of each stream, said once for the pipeline's life
// (one open). The stages record on the arena's threads; the owner takes the warnings on its
// own thread and posts them on its console, which only that thread uses.
#pragma once

#include "media/MalformedFrame.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kx::Sensor {

class MalformedFrames {
public:
    // One set given up for `malformed`.
    void record(const media::MalformedFrame& malformed)
    {
        std::string warning = media::describe(malformed);
        std::lock_guard lock(mutex_);
        ++sets_;
        if (warned_.insert(malformed.stream().value()).second)
            warnings_.push_back(std::move(warning));
    }

    // The warnings recorded since the last call, in order.
    std::vector<std::string> takeWarnings()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(warnings_, {});
    }

    std::uint64_t sets() const
    {
        std::lock_guard lock(mutex_);
        return sets_;
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t sets_ = 0;
    std::set<std::int32_t> warned_;
    std::vector<std::string> warnings_;
};

} // namespace kx::Sensor
