// The link from a device's XLinkOut node to the host's reader thread of that stream. In
// real time the device keeps one unread message per stream: a newer one replaces it and
// counts as dropped. In step mode nothing is replaced, so every tick is delivered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "depthai/pipeline/datatype/ADatatype.hpp"

namespace daisim {

class Transport {
public:
    // capacity 0: unbounded.
    explicit Transport(std::size_t capacity);

    void push(std::shared_ptr<dai::ADatatype> message);
    // Waits for the next message; null once closed.
    std::shared_ptr<dai::ADatatype> pop();
    // The reader finished with the message it popped last.
    void delivered();
    // True once everything pushed was delivered; false when the deadline passed first.
    bool waitIdle(std::chrono::steady_clock::time_point deadline);
    void close();

    std::uint64_t deliveredCount() const;
    std::uint64_t droppedCount() const;

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<dai::ADatatype>> pending_;
    std::size_t inReader_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t dropped_ = 0;
    bool closed_ = false;
};

} // namespace daisim
