// The link from a device's XLinkOut node to the host's reader thread of that stream. Each
// message is due at a device time. In real time it reaches the host at the host time of
// that device time, through the device's one-slot buffer: a reader that comes late takes
// the newest due message and the older ones count as dropped. In step mode a message is
// due once the graph has advanced to its time, and none is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "DeviceClock.hpp"
#include "depthai/pipeline/datatype/ADatatype.hpp"

namespace daisim {

class Transport {
public:
    // With a clock: real time, one slot. Without: step mode, everything kept.
    explicit Transport(std::optional<DeviceClock> clock);

    void push(std::shared_ptr<dai::ADatatype> message, std::chrono::nanoseconds due);
    // Step mode: messages due up to `time` may now be delivered.
    void advance(std::chrono::nanoseconds time);
    // Waits for the next due message; null once closed.
    std::shared_ptr<dai::ADatatype> pop();
    // The reader finished with the message it popped last.
    void delivered();
    // True once everything due was delivered (in real time: everything pushed); false when
    // the deadline passed first.
    bool waitIdle(std::chrono::steady_clock::time_point deadline);
    void close();

    std::uint64_t deliveredCount() const;
    std::uint64_t droppedCount() const;

private:
    std::chrono::nanoseconds now() const;
    std::size_t dueCount() const;

    const std::optional<DeviceClock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // By due time; equal times keep their order.
    std::multimap<std::chrono::nanoseconds, std::shared_ptr<dai::ADatatype>> pending_;
    std::chrono::nanoseconds advanced_{0};
    std::size_t inReader_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t dropped_ = 0;
    bool closed_ = false;
};

} // namespace daisim
