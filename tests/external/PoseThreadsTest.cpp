// The pose composed on two threads at once: the Max thread's setters and the accelerometer
// poller's readings, while a pipeline worker reads what is published. Run under
// ThreadSanitizer, which sees any access the pose's lock does not order; the worker sees any
// publication torn between two compositions.
#include "OwnClassHost.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

class PoseThreads : public kx::test::OwnClassHost {};

// One publication, checked whole: while the sensor is idle its transform is the point
// cloud's, and every scale the test sets is uniform.
bool whole(const kx::Sensor::SensorPose& pose)
{
    const Eigen::Matrix3f linear = pose.pointCloud.linear();
    const float first = linear.col(0).norm();
    const auto sameLength = [&](int column) { return std::abs(linear.col(column).norm() - first) < 1e-4f * first; };
    return pose.sensor.matrix() == pose.pointCloud.matrix() && std::abs(pose.orientation.norm() - 1.0f) < 1e-4f &&
           sameLength(1) && sameLength(2);
}

TEST_F(PoseThreads, SettersPollerAndWorkerShareThePose)
{
    auto box = hostPtr->newBox("kx.oriel @rotatemethod gravity");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);

    // The read turns the rig round a little every cycle.
    std::mutex mutex;
    std::condition_variable changed;
    int reads = 0;
    s.startAccelerometer([&]() -> std::optional<Eigen::Vector3d> {
        std::scoped_lock lock(mutex);
        const double a = 0.1 * ++reads;
        changed.notify_all();
        return Eigen::Vector3d(std::sin(a), -std::cos(a), 0.5 * std::sin(a)).normalized();
    });

    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    std::atomic<long> torn{0};
    std::thread worker([&] {
        while (!done.load()) {
            if (!whole(s.settings.tracking.worldTransform.get()))
                ++torn;
            ++seen;
        }
    });

    const std::array<const char*, 4> rotations{"10 20 30", "-45 0 90", "0 180 0", "5 5 5"};
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(box.setText("rotatexyz", rotations[static_cast<std::size_t>(i) % rotations.size()]), 0);
        ASSERT_EQ(box.setText("scale", i % 2 ? "2" : "0.5"), 0);
        ASSERT_EQ(box.setText("position", std::to_string(i) + " 0 -1"), 0);
        ASSERT_EQ(box.setText("flipx", i % 3 ? "0" : "1"), 0);
        ASSERT_EQ(box.setText("distmeter", i % 5 ? "1" : "0"), 0);
        ASSERT_EQ(box.setText("quat", "0 0.6 0 0.8"), 0);
        // Keep going until the poller has overlapped the setters for a while.
        if (i == 199) {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return reads >= 5; }));
        }
    }
    s.stopAccelerometer();
    done = true;
    worker.join();
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(box.get("accel").value().size(), 3u);
}

// Freeing a box whose poller runs stops the poller before the box goes.
TEST_F(PoseThreads, FreeingTheBoxStopsItsPoller)
{
    for (int i = 0; i < 20; ++i) {
        auto box = hostPtr->newBox("kx.oriel @rotatemethod gravity");
        ASSERT_TRUE(box);
        std::mutex mutex;
        std::condition_variable changed;
        bool read = false;
        sensor(box).startAccelerometer([&]() -> std::optional<Eigen::Vector3d> {
            std::scoped_lock lock(mutex);
            read = true;
            changed.notify_all();
            return Eigen::Vector3d(0, 0, 1);
        });
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return read; }));
        lock.unlock();
        box.free();
    }
}

} // namespace
