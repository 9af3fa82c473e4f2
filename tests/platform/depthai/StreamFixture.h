// A graph like the driver's (colour and depth into a Sync, the IMU, the system logger, and
// control inputs) and a collector of what a stream delivers, for the streaming tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "SimFixture.h"

namespace kx::test {

// Choices for build(): by default only colour and depth stream, both through the Sync, with the
// mono cameras at 400P and the video at 1280x720.
struct StreamGraph {
    bool color = true;
    bool depth = true;
    bool alignToColor = false;
    bool imu = false;
    bool systemLogger = false;
    bool rectifiedRight = false;
    bool stamps = false; // metadata-only streams "colorStamps" and "depthStamps" beside the Sync
    float fps = 30;
    dai::MonoCameraProperties::SensorResolution mono = dai::MonoCameraProperties::SensorResolution::THE_400_P;
    cv::Size video{1280, 720};
    // Three fifths of a 30 fps frame period, as the tests that change fps compute it: 33333333 * 3
    // / 5 = 19999999 nanoseconds.
    std::chrono::nanoseconds syncThreshold{19999999};

    // Each stream is made through output() or input(), and the tests open or write them by these
    // names; the Sync output exists even when colour and depth are both off.
    dai::Pipeline build() const
    {
        dai::Pipeline p;
        auto sync = p.create<dai::node::Sync>();
        sync->setSyncThreshold(syncThreshold);
        sync->setSyncAttempts(-1);
        output(p, "sync", sync->out);
        if (color) {
            auto camera = p.create<dai::node::ColorCamera>();
            camera->setCamera("color");
            camera->setFps(fps);
            camera->setResolution(dai::ColorCameraProperties::SensorResolution::THE_1080_P);
            // At 1280x720 the scale 1280/1920 turns 1920x1080 into exactly 1280x720; at 832x480
            // the scale 4/9 gives about 853x480, which the video size then crops to 832 wide. At
            // 1920 wide neither scale nor video size is set.
            if (video.width != 1920) {
                // As the driver does: 480 lines through 4/9, else the width's ratio.
                if (video.height == 480)
                    camera->setIspScale(4, 9);
                else
                    camera->setIspScale(video.width, 1920);
                camera->setVideoSize(video.width, video.height);
            }
            // Colour and depth enter the Sync under two different keys; member() reads each frame
            // back by the same key.
            camera->video.link(sync->inputs["\x02"]);
            if (stamps)
                output(p, "colorStamps", camera->video, true);
            input(p, "colorControl", camera->inputControl);
        }
        if (depth) {
            auto stereo = p.create<dai::node::StereoDepth>();
            // A single control input feeds both mono cameras, so one message on monoControl
            // reaches left and right alike.
            auto control = p.create<dai::node::XLinkIn>();
            control->setStreamName("monoControl");
            for (const char* name : {"left", "right"}) {
                auto camera = p.create<dai::node::MonoCamera>();
                camera->setCamera(name);
                camera->setFps(fps);
                camera->setResolution(mono);
                // Compared through std::string, since comparing the char pointers would compare
                // addresses rather than text.
                camera->out.link(std::string(name) == "left" ? stereo->left : stereo->right);
                control->out.link(camera->inputControl);
            }
            // Aligned to the colour camera, depth comes out at the video size; aligned to the
            // rectified right camera it keeps the mono size, e.g. 1280x800 at THE_800_P.
            if (alignToColor) {
                stereo->setDepthAlign(dai::CameraBoardSocket::CAM_A);
                stereo->setOutputSize(video.width, video.height);
            } else {
                stereo->setDepthAlign(dai::StereoDepthConfig::AlgorithmControl::DepthAlign::RECTIFIED_RIGHT);
            }
            stereo->setLeftRightCheck(false);
            // get() returns a copy, so the changed range reaches the node only once written back
            // with set().
            auto raw = stereo->initialConfig.get();
            raw.postProcessing.thresholdFilter.maxRange = 10000;
            stereo->initialConfig.set(raw);
            stereo->depth.link(sync->inputs["\x01"]);
            if (stamps)
                output(p, "depthStamps", stereo->depth, true);
            input(p, "depthConfig", stereo->inputConfig);
            if (rectifiedRight)
                output(p, "rectified", stereo->rectifiedRight);
        }
        if (imu) {
            auto node = p.create<dai::node::IMU>();
            node->enableIMUSensor(dai::IMUSensor::ACCELEROMETER_RAW, 60);
            node->setBatchReportThreshold(2);
            node->setMaxBatchReports(10);
            output(p, "imu", node->out);
        }
        if (systemLogger) {
            auto node = p.create<dai::node::SystemLogger>();
            node->setRate(0.2f);
            output(p, "sysinfo", node->out);
        }
        p.setXLinkChunkSize(0);
        return p;
    }

    // Each output queue holds one message and does not block, so a slow reader loses older
    // messages instead of stalling the node that sends them.
    static void output(dai::Pipeline& p, const char* name, dai::Node::Output& from, bool metadataOnly = false)
    {
        auto out = p.create<dai::node::XLinkOut>();
        out->setStreamName(name);
        out->setMetadataOnly(metadataOnly);
        out->input.setQueueSize(1);
        out->input.setBlocking(false);
        from.link(out->input);
    }
    static void input(dai::Pipeline& p, const char* name, dai::Node::Input& to)
    {
        auto in = p.create<dai::node::XLinkIn>();
        in->setStreamName(name);
        in->out.link(to);
    }
};

// Everything a stream's callback received, in order. The callback is removed before the
// record goes, so a stream that outlives it never writes to freed memory.
template <class T>
class Received {
public:
    explicit Received(const std::shared_ptr<dai::DataOutputQueue>& queue) : queue_(queue)
    {
        // The callback runs on the queue's thread, so every touch of messages_ takes mutex_ and
        // each push wakes any waiter. A message that is not a T is stored as a null pointer by
        // dynamic_pointer_cast, so readers check each entry.
        callbackId_ = queue->addCallback([this](std::shared_ptr<dai::ADatatype> message) {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::dynamic_pointer_cast<T>(message));
            changed_.notify_all();
        });
    }
    ~Received() { queue_->removeCallback(callbackId_); }
    // Not copyable: the registered callback holds this object's address.
    Received(const Received&) = delete;
    Received& operator=(const Received&) = delete;
    // A copy taken under the lock, so callers can walk it while messages keep arriving.
    std::vector<std::shared_ptr<T>> all() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout)
    {
        return waitUntil([&](const auto& messages) { return messages.size() >= count; }, timeout);
    }
    // done runs with mutex_ held, so it must not call all() or anything else that locks it; the
    // result is done's last answer, false if the timeout passes first, and waitFor(0, ...) is true
    // at once.
    bool waitUntil(const std::function<bool(const std::vector<std::shared_ptr<T>>&)>& done,
                   std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(messages_); });
    }

private:
    std::shared_ptr<dai::DataOutputQueue> queue_;
    dai::DataOutputQueue::CallbackId callbackId_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<T>> messages_;
};

// A frame's pixels, without a copy.
inline cv::Mat pixels(const dai::ImgFrame& frame)
{
    const int w = static_cast<int>(frame.getWidth());
    const int h = static_cast<int>(frame.getHeight());
    // The Mat borrows the frame's buffer: it is valid only while the frame lives, and writing into
    // it changes the frame.
    auto* data = const_cast<std::uint8_t*>(frame.getData().data());
    switch (frame.getType()) {
    // A full-height luma plane followed by interleaved chroma at half height, all 8-bit: 1280x720
    // gives a single-channel Mat of 1080 rows, 1,382,400 bytes.
    case dai::ImgFrame::Type::NV12:
        return cv::Mat(h * 3 / 2, w, CV_8U, data);
    case dai::ImgFrame::Type::RAW16:
        return cv::Mat(h, w, CV_16U, data);
    default:
        return cv::Mat(h, w, CV_8U, data);
    }
}

inline std::shared_ptr<dai::ImgFrame> member(const std::shared_ptr<dai::MessageGroup>& group, const char* name)
{
    return group->get<dai::ImgFrame>(name);
}

// The device clock's stamp as nanoseconds; the tests here compare only differences of these.
inline std::chrono::nanoseconds deviceTime(const dai::Buffer& message)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(message.getTimestampDevice().time_since_epoch());
}

// What a camera received on its control streams, one [stream, fields] pair per control.
inline nlohmann::json controlsReceived(daisim::DeviceHandle handle)
{
    // Sends reach the device through the queues' writer threads.
    EXPECT_TRUE(handle.drainControls()) << "a control stream did not drain";
    // EXPECT_TRUE does not end the test, so after a failed drain the log as it stands is still
    // returned.
    nlohmann::json all = nlohmann::json::array();
    for (const auto& entry : handle.controlLog())
        all.push_back(nlohmann::json::array({entry["stream"], entry["fields"]}));
    return all;
}

} // namespace kx::test
