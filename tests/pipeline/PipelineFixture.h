// A small owner for the capture pipeline with the members it reads, an image processor whose
// kernels can be held at a gate, a log that records what the pipeline posts, and device
// frame sets made in memory.
#pragma once

#include "pipeline_oneapi_tbb.h"

#include "media/FourCC.h"
#include "media/FrameType.h"
#include "media/IntelMediaDecoder.h"
#include "media/OclContexts.h"
#include "media/OclDeviceList.h"
#include "media/OclImgProcessor.h"
#include "media/OclRegistration.h"
#include "media/UMatmeta.h"
#include "ml/InferenceSettings.h"
#include "ml/OrtInferenceEngine.h"
#include "pipeline/PipelineSettings.h"
#include "sensor/CachedTables.h"
#include "sensor/DeviceFrame.h"
#include "sensor/DeviceFrameTraits.h"
#include "sensor/Settings.h"
#include "tracking/TrackingSettings.h"
#include "utility/Errors.h"

#include <depthai/pipeline/datatype/ImgFrame.hpp>
#include <oneapi/tbb/task_group.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kx::test {

using namespace std::chrono_literals;

// Every wait of these tests ends by this deadline; a wait that reaches it fails the test.
inline constexpr auto deadline = 30s;

// A point where a pipeline stage waits until the test lets it on. Each caller names the
// frame-set key it works on; the test lets keys through one by one, opens the gate for all,
// or makes the callers fail. Callers that wait past the deadline fail.
class Gate {
public:
    // A gate starts open; close it before the callers come.
    void close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // Held callers go on; later ones pass at once.
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void allow(std::int64_t key)
    {
        std::lock_guard lock(mutex_);
        allowed_.insert(key);
        changed_.notify_all();
    }
    // Held and later callers throw std::runtime_error with the text.
    void failWith(std::string text)
    {
        std::lock_guard lock(mutex_);
        failure_ = std::move(text);
        changed_.notify_all();
    }

    // Callers first wait until the graph they run in is cancelled, and say so.
    void holdUntilCancelled()
    {
        std::lock_guard lock(mutex_);
        holdUntilCancelled_ = true;
    }
    bool waitForCancelSeen()
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, deadline, [&] { return cancelSeen_; });
    }

    // Called by the stage: records the arrival and waits for its turn.
    void pass(std::int64_t key)
    {
        std::unique_lock lock(mutex_);
        arrivals_.push_back(key);
        ++waiting_;
        arrived_.notify_all();
        if (holdUntilCancelled_) {
            const auto until = std::chrono::steady_clock::now() + deadline;
            while (!tbb::is_current_task_group_canceling() && std::chrono::steady_clock::now() < until)
                changed_.wait_for(lock, 1ms);
            cancelSeen_ = tbb::is_current_task_group_canceling();
            arrived_.notify_all();
        }
        const bool turn = changed_.wait_for(lock, deadline, [&] {
            return open_ || failure_.has_value() || allowed_.count(key) != 0;
        });
        --waiting_;
        if (failure_)
            throw std::runtime_error(*failure_);
        if (!turn)
            throw std::runtime_error("gate: never let through");
    }

    // Waits until `count` callers have arrived in all; false at the deadline.
    bool waitForArrivals(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, deadline, [&] { return arrivals_.size() >= count; });
    }
    // Waits until `count` callers are held at once.
    bool waitForWaiting(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, deadline, [&] { return waiting_ >= count; });
    }
    std::vector<std::int64_t> arrivals() const
    {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable arrived_;
    bool open_ = true;
    std::set<std::int64_t> allowed_;
    std::optional<std::string> failure_;
    std::vector<std::int64_t> arrivals_;
    std::size_t waiting_ = 0;
    bool holdUntilCancelled_ = false;
    bool cancelSeen_ = false;
};

// The object's image processor with a gate in front of each kernel.
class GatedProcessor {
public:
    explicit GatedProcessor(bool opencl) : processor(opencl) {}

    template <class Input, int Range, int FullRange>
    void image_gamma(const cv::UMatmeta& src, cv::UMat& dst, float exponent)
    {
        (cv::ocl::useOpenCL() ? openclCalls : processorCalls).fetch_add(1);
        gamma.pass(src.sequence.count());
        processor.image_gamma<Input, Range, FullRange>(src, dst, exponent);
    }

    template <class Input>
    void lut_pointcloud(const cv::UMatmeta& depth, const cv::UMat& rays, cv::UMat& dst, const Eigen::Vector3f& origin,
                        bool flip)
    {
        (cv::ocl::useOpenCL() ? openclCalls : processorCalls).fetch_add(1);
        cloud.pass(depth.sequence.count());
        processor.lut_pointcloud<Input>(depth, rays, dst, origin, flip);
    }

    media::ocl_img_processor processor;
    Gate gamma;
    Gate cloud;
    // Kernel calls made on threads with OpenCL on, and with it off.
    std::atomic<int> openclCalls{0};
    std::atomic<int> processorCalls{0};
};

// The @colormap values: the menu's entries.
namespace Colormap {
inline constexpr std::int32_t off = 0;
inline constexpr std::int32_t argb = 1;
inline constexpr std::int32_t uyvy = 3;
inline constexpr std::int32_t rgb = 4;
inline constexpr std::int32_t rgba = 5;
} // namespace Colormap

// The device a test runs the pipeline's images on: none, or PoCL's when the machine has it.
enum class Device { cpu, opencl };

inline void PrintTo(Device device, std::ostream* out)
{
    *out << (device == Device::cpu ? "Cpu" : "Opencl");
}

// The position of PoCL's device in the OpenCL device list; 0 when there is none.
inline int openclDevice()
{
    const auto& devices = media::ocl_devices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].platform == "Portable" && devices[i].available)
            return static_cast<int>(i);
    return 0;
}

// The members of the kx.oriel object that the pipeline reads. Depth, infrared and the
// player map as long, colour as char RGB, the point cloud as xyz.
class TestOwner {
public:
    // Chooses the device for the process before the processor is made on it.
    static int choose(Device device, media::ocl_object_key key)
    {
        const int position = device == Device::opencl ? openclDevice() : 0;
        media::ocl_bind_device(key, position);
        media::ocl_bind_device(key);
        return position;
    }

    // The layers that provide decoding and inference, as the object hands them down.
    explicit TestOwner(Device device = Device::cpu) : imageProcessor(choose(device, openclEntry.key()) != 0)
    {
        settings.pipeline.makeDecoder = [] { return std::make_unique<media::IntelMediaDecoder>(); };
        settings.inference.engine = inferenceEngine();
    }

    bool usesOpencl() const { return cv::ocl::useOpenCL(); }

    // The parts of an object's settings that the pipeline reads.
    struct {
        Sensor::DriverSettings driver;
        Sensor::PipelineSettings pipeline;
        Sensor::TrackingSettings tracking;
        InferenceSettings inference;
    } settings;
    std::vector<std::int32_t> outputTypes{CV_32SC1, CV_8UC3, CV_32SC1, CV_32SC1, CV_32FC3};
    float mmToUnits = 0.001f;
    struct {
        Sensor::CachedTables cache;
        std::shared_ptr<Sensor::Model::BodyTrackingModel> bodyModel;
        // No colour size: a user model is not tried when the pipeline is built.
        Sensor::Calibration calibration;
    } oak;
    media::ocl_registration openclEntry;
    GatedProcessor imageProcessor;
};

// What the pipeline posts on the object's error stream.
class RecordingLog {
public:
    void logException(const utility::runtime_error_location& e)
    {
        std::lock_guard lock(mutex_);
        posts_.push_back(std::string("Exception: ") + e.what());
        posted_.notify_all();
    }
    std::vector<std::string> posts() const
    {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    bool waitForPosts(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, deadline, [&] { return posts_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<std::string> posts_;
};

using TestPipeline = Sensor::Pipeline<TestOwner, RecordingLog>;
using OutputSet = TestPipeline::OutputSet;

// Device frames whose conversion stops at this gate: those made with the instance number
// gatedInstance. The test binary's frame visitor goes through it.
inline constexpr unsigned gatedInstance = 7;

inline Gate& conversionGate()
{
    static Gate gate;
    return gate;
}

// Device frames whose conversion fails with std::runtime_error "conversion failed", a
// failure of the stage's own rather than the frame's: those made with this instance number.
inline constexpr unsigned failingInstance = 8;

// Device frames are wrapped through the library's visitor, behind the conversion gate. The
// first visitor registered for a type stays, so this one is the test binary's.
inline void registerDeviceFrames()
{
    media::FrameVisitors::add<std::shared_ptr<dai::ImgFrame>>([](const std::shared_ptr<dai::ImgFrame>& frame) {
        if (frame && frame->getInstanceNum() == gatedInstance)
            conversionGate().pass(Sensor::deviceFrameKey(*frame));
        if (frame && frame->getInstanceNum() == failingInstance)
            throw std::runtime_error("conversion failed");
        return Sensor::visitImgFrame(frame);
    });
}

// A device frame of `pixels` (copied into the frame, as the device library delivers them).
inline std::shared_ptr<dai::ImgFrame> deviceFrame(const cv::Mat& pixels, dai::ImgFrame::Type type,
                                                  media::FrameType category, std::int64_t key, int rows = 0)
{
    auto frame = std::make_shared<dai::ImgFrame>();
    const cv::Mat packed = pixels.isContinuous() ? pixels : pixels.clone();
    std::vector<std::uint8_t> bytes(packed.datastart, packed.dataend);
    frame->setData(std::move(bytes));
    frame->setSize(static_cast<unsigned>(packed.cols), static_cast<unsigned>(rows > 0 ? rows : packed.rows));
    frame->setType(type);
    frame->setCategory(static_cast<unsigned>(category.value()));
    const auto at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(key));
    frame->setTimestampDevice(at);
    // The host time, microseconds: the key's, so frames carry a time that tests can expect.
    frame->setTimestamp(at);
    return frame;
}

inline std::shared_ptr<dai::ImgFrame> depthFrame(const cv::Mat& millimetres, std::int64_t key)
{
    return deviceFrame(millimetres, dai::ImgFrame::Type::RAW16, media::FrameType::depth, key);
}

inline std::shared_ptr<dai::ImgFrame> infraredFrame(const cv::Mat& grey, std::int64_t key)
{
    return deviceFrame(grey, dai::ImgFrame::Type::GRAY8, media::FrameType::ir, key);
}

// NV12 of height rows: the luma plane, then the interleaved chroma plane.
inline std::shared_ptr<dai::ImgFrame> nv12Frame(const cv::Mat& nv12, std::int64_t key)
{
    return deviceFrame(nv12, dai::ImgFrame::Type::NV12, media::FrameType::color, key, nv12.rows * 2 / 3);
}

// Depth and infrared images of one size, each the same value everywhere.
inline Sensor::DeviceFrameSet depthAndInfrared(std::int64_t key, cv::Size size = {32, 8}, std::uint16_t depth = 1000,
                                               std::uint8_t ir = 200)
{
    Sensor::DeviceFrameSet set;
    set.add(depthFrame(cv::Mat(size, CV_16UC1, cv::Scalar(depth)), key));
    set.add(infraredFrame(cv::Mat(size, CV_8UC1, cv::Scalar(ir)), key));
    return set;
}

// The key of a set's frames: nanoseconds of device time, so that their host time in
// microseconds is key / 1000.
inline std::int64_t keyOf(int n)
{
    return std::int64_t{n} * 1'000'000;
}

// Takes from the pipeline until a set arrives or the deadline passes (flags 0 then).
inline OutputSet takeWithin(TestPipeline& pipeline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        OutputSet set = pipeline.take();
        if (set.flags != media::FrameType::none)
            return set;
        std::this_thread::sleep_for(1ms);
    }
    return {};
}

inline cv::Mat pixels(const cv::UMatmeta& frame)
{
    return frame.image.getMat(cv::ACCESS_READ).clone();
}

// One owner, its log and the pipeline built over them; the pipeline goes first.
class PipelineTest : public testing::Test {
protected:
    static void SetUpTestSuite() { registerDeviceFrames(); }

    explicit PipelineTest(Device device = Device::cpu) : owner(device) {}

    // The outputs, as the object's attributes switch them on.
    void outputs(bool depth, std::int32_t colormap, bool ir, std::int32_t pointcloud)
    {
        owner.settings.driver.depthmap = depth ? 1 : 0;
        owner.settings.driver.colormap = colormap;
        owner.settings.driver.irmap = ir ? 1 : 0;
        owner.settings.pipeline.pointcloud = pointcloud;
    }

    TestPipeline& build()
    {
        pipeline = std::make_unique<TestPipeline>(owner, log);
        return *pipeline;
    }

    TestOwner owner;
    RecordingLog log;
    std::unique_ptr<TestPipeline> pipeline;
};

// Runs `call` and returns the text of the std::exception it throws; empty when none.
template <class Call>
std::string errorOf(Call&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace kx::test
