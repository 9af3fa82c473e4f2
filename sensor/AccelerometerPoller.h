// The camera's gravity vector, polled on a thread of its own, and the tilt it implies.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <Eigen/Core>

namespace kx::Sensor {

// A rotation about a horizontal axis, angle in radians.
struct Tilt {
    Eigen::Vector3d axis{1.0, 0.0, 0.0};
    double angle = 0.0;
};

// The rotation about a horizontal axis that turns the measured down direction `gravity`
// into (0, -1, 0); `flipX` mirrors the axis with the image. A vector (almost) straight
// down or up has no horizontal part and gives no tilt. The angle is taken of the clamped
// -y, so rounding just beyond -1 or 1 gives pi or 0, never NaN.
Tilt tiltFromGravity(const Eigen::Vector3d& gravity, bool flipX);

// Reads gravity about 30 times a second while started and keeps the newest reading and its
// tilt. Idle when made; stopping joins the thread and puts the readings back to level, as
// a new poller has them.
class AccelerometerPoller {
public:
    using Read = std::function<std::optional<Eigen::Vector3d>()>;
    using Action = std::function<void()>;

    // Between the ends of one cycle and the start of the next.
    static constexpr std::chrono::milliseconds period{33};

    AccelerometerPoller() = default;
    ~AccelerometerPoller();
    AccelerometerPoller(const AccelerometerPoller&) = delete;
    AccelerometerPoller& operator=(const AccelerometerPoller&) = delete;

    // Starts the thread: `before` once, then every cycle `read`, and `after` when the read
    // gave a vector. `flipX` is read every cycle and must outlive the thread. A running
    // thread is stopped and joined first. What the callbacks throw is dropped; the next
    // cycle tries again. std::system_error when no thread can be made.
    void start(const std::atomic<bool>* flipX, Action before, Read read, Action after);

    // Asks the thread to stop and waits for the cycle in progress; then the readings are
    // those of a new poller. Never call it from `after` itself.
    void stop() noexcept;

    Eigen::Vector3d gravity() const;
    Tilt tilt() const;

private:
    struct Callbacks {
        const std::atomic<bool>* flipX;
        Action before;
        Read read;
        Action after;
    };
    void run(std::stop_token stop, const Callbacks& callbacks);
    void cycle(const Callbacks& callbacks);

    mutable std::mutex mutex_;
    Eigen::Vector3d gravity_{0.0, -1.0, 0.0};
    Tilt tilt_;
    // Last, so it is joined before the readings go.
    std::jthread thread_;
};

} // namespace kx::Sensor
