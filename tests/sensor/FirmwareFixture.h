// Firmware updates on simulated cameras in step mode: pauses that move the camera on
// instead of sleeping, and a thread that steps the camera's graph while an update waits for
// its data.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/depthai/SimFixture.h"
#include "sensor/FirmwareUpdate.h"

namespace kx::test {

inline const std::string poeId = "0000000000000000B2";
inline const std::string poeAddress = "169.254.1.222";

// The pauses an update made, in order.
class Pauses {
public:
    void add(Sensor::FirmwareTiming::Duration d)
    {
        std::lock_guard lock(mutex_);
        pauses_.push_back(d);
    }
    std::vector<Sensor::FirmwareTiming::Duration> all() const
    {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Sensor::FirmwareTiming::Duration> pauses_;
};

// Pauses that sleep not at all: each one-second pause is a second of the camera's time (30
// ticks), delivered, which moves a running inertial update on and lets the data check see
// that second's samples; every pause moves the update's clock on by its length, so that the
// clock reads the time the pauses stand for. The data check counts the sensor live after 20 ms
// of its time and gives up once its pauses add up to `liveDataLimit`. These pauses drive the
// camera alone: beside a GraphStepper it would never be found idle.
inline Sensor::FirmwareTiming steppedTiming(daisim::DeviceHandle camera, std::shared_ptr<Pauses> pauses,
                                            std::chrono::milliseconds liveDataLimit = std::chrono::seconds(30))
{
    using Clock = Sensor::FirmwareTiming::Clock;
    Sensor::FirmwareTiming timing;
    const auto paused = std::make_shared<std::atomic<Clock::rep>>(0);
    timing.now = [paused] { return Clock::time_point(Clock::duration(paused->load())); };
    timing.pause = [camera, pauses, paused](Sensor::FirmwareTiming::Duration d) mutable {
        pauses->add(d);
        *paused += d.count();
        if (d == std::chrono::seconds(1)) {
            try {
                camera.step(30);
                if (!camera.drain())
                    throw std::runtime_error("the camera's second was not delivered in time");
            } catch (const std::logic_error&) {
                // Closed for the restart: nothing runs on it.
            }
        }
    };
    timing.liveFor = std::chrono::milliseconds(20);
    timing.liveDataLimit = liveDataLimit;
    return timing;
}

// Steps the camera, tick by tick and delivered, whenever a graph runs on it, until it goes:
// a sensor that keeps sending between an update's pauses, which then must not step it too.
// Before any graph was started it leaves the camera alone, so an update's progress moves
// only with the pauses.
class GraphStepper {
public:
    explicit GraphStepper(daisim::DeviceHandle camera) : camera_(std::move(camera)), thread_([this] { run(); }) {}
    ~GraphStepper()
    {
        stop_ = true;
        thread_.join();
    }
    GraphStepper(const GraphStepper&) = delete;
    GraphStepper& operator=(const GraphStepper&) = delete;

private:
    void run()
    {
        while (!stop_) {
            if (camera_.lastGraph().is_null()) {
                std::this_thread::yield();
                continue;
            }
            try {
                camera_.step(1);
                camera_.drain(std::chrono::seconds(1));
            } catch (const std::exception&) {
                std::this_thread::yield();
            }
        }
    }

    daisim::DeviceHandle camera_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace kx::test
