// The decoder's runtime sessions, the first the parent the others are joined to, each
// marked while a decode call uses it.
#pragma once

#include "media/MediaSession.h"

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

namespace kx::media {

class SessionSlots {
public:
    static constexpr std::size_t count = 3;

    // One session for the length of a decode call.
    class Lease {
    public:
        Lease(SessionSlots& slots, std::size_t index) : slots_(slots), index_(index) {}
        ~Lease() { slots_.release(index_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        MediaSession& session() const { return *slots_.slots_[index_].session; }

    private:
        SessionSlots& slots_;
        std::size_t index_;
    };

    SessionSlots() = default;
    SessionSlots(const SessionSlots&) = delete;
    SessionSlots& operator=(const SessionSlots&) = delete;
    // Closes every decoder, then the joined sessions, last first, each disjoined before it
    // closes, then the parent.
    ~SessionSlots();

    // Fills slot `index` (during construction, before any lease).
    void put(std::size_t index, std::unique_ptr<MediaSession> session) { slots_[index].session = std::move(session); }
    MediaSession& at(std::size_t index) const { return *slots_[index].session; }

    // The first free session, now marked; throws "Intel Media has no concurrent decoding
    // sessions available" (std::runtime_error) when all are in use.
    Lease take();

private:
    struct Slot {
        std::unique_ptr<MediaSession> session;
        bool inUse = false;
    };

    void release(std::size_t index);

    std::array<Slot, count> slots_;
    std::mutex mutex_;
};

} // namespace kx::media
