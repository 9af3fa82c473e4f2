/*
 * Runs the read callback on a jthread every period and stores the latest finite gravity and its
 * tilt under mutex_, which gravity() and tilt() read from other threads. start moves the callbacks
 * into the thread, so they live exactly as long as it does. stop joins before resetting the
 * readings, so no late cycle overwrites the level values.
 */
#include "sensor/AccelerometerPoller.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <utility>

namespace kx::Sensor {

Tilt tiltFromGravity(const Eigen::Vector3d& gravity, bool flipX)
{
    const double flip = flipX ? -1.0 : 1.0;
    // Only x and z count as horizontal; a NaN sum also fails the test and gives the default tilt.
    // For gravity (1, 0, 0) the axis is (0, 0, -1) and the angle acos(0) = pi/2.
    const double horizontal = gravity.x() * gravity.x() + gravity.z() * gravity.z();
    if (!(horizontal >= std::numeric_limits<double>::epsilon()))
        return {};
    const double length = std::sqrt(horizontal);
    return {Eigen::Vector3d(gravity.z() / length, 0.0, flip * -gravity.x() / length),
            std::acos(std::clamp(-gravity.y(), -1.0, 1.0))};
}

AccelerometerPoller::~AccelerometerPoller()
{
    stop();
}

void AccelerometerPoller::start(const std::atomic<bool>* flipX, Action before, Read read, Action after)
{
    Callbacks callbacks{flipX, std::move(before), std::move(read), std::move(after)};
    // The move assignment asks a running thread to stop and joins it.
    thread_ = std::jthread([this, callbacks = std::move(callbacks)](std::stop_token stop) { run(stop, callbacks); });
}

void AccelerometerPoller::stop() noexcept
{
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    std::scoped_lock lock(mutex_);
    gravity_ = Eigen::Vector3d(0.0, -1.0, 0.0);
    tilt_ = Tilt{};
}

Eigen::Vector3d AccelerometerPoller::gravity() const
{
    std::scoped_lock lock(mutex_);
    return gravity_;
}

Tilt AccelerometerPoller::tilt() const
{
    std::scoped_lock lock(mutex_);
    return tilt_;
}

void AccelerometerPoller::run(std::stop_token stop, const Callbacks& callbacks)
{
    // An exception may not leave the thread; without its set-up the reads still go on.
    try {
        if (callbacks.before)
            callbacks.before();
    } catch (...) {
    }
    std::mutex sleepMutex;
    std::condition_variable_any sleeping;
    while (!stop.stop_requested()) {
        try {
            cycle(callbacks);
        } catch (...) {
        }
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        // Saturating at the clock's maximum keeps now + period from overflowing.
        const Clock::time_point deadline =
            now > Clock::time_point::max() - period ? Clock::time_point::max() : now + period;
        // A stop request ends the sleep at once.
        std::unique_lock lock(sleepMutex);
        // The predicate never holds, so the wait ends only at the deadline or on a stop request;
        // spurious wakeups go back to waiting.
        sleeping.wait_until(lock, stop, deadline, [] { return false; });
    }
}

void AccelerometerPoller::cycle(const Callbacks& callbacks)
{
    const std::optional<Eigen::Vector3d> gravity = callbacks.read ? callbacks.read() : std::nullopt;
    // A vector with no value in it is no reading either.
    if (!gravity || !gravity->allFinite())
        return;
    const bool flip = callbacks.flipX != nullptr && callbacks.flipX->load();
    const Tilt tilt = tiltFromGravity(*gravity, flip);
    {
        std::scoped_lock lock(mutex_);
        gravity_ = *gravity;
        tilt_ = tilt;
    }
    // after runs outside the lock, so it may call gravity() or tilt() itself.
    if (callbacks.after)
        callbacks.after();
}

} // namespace kx::Sensor
