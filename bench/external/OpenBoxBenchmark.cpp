// The capture pipeline of an open kx.oriel box against the same work composed of OpenCV
// calls, and the bang itself.
//
// One box is opened on a simulated OAK-D Pro in step mode with depth at 1280x800, colour
// 1920x1080 rgb, infrared and the point cloud. Frame sets are taken from the camera once and
// kept in memory; each pipeline iteration pushes one (stamped anew, since the output store
// takes only newer sets) and waits for its finished result.
//   pipeline/workers:N  the box's pipeline with N threads for oneTBB and OpenCV (0: all)
//   composed/workers:N  NV12 to RGB, depth to float, infrared gamma by table and the point
//                       cloud from the box's ray table, as OpenCV calls
// Both count the processor time of every thread of the program per set (cpu_ms_per_set),
// which tells work from waiting when their wall times differ.
//   composed/stage:S    one of those calls alone
//   pipeline/stage:S    one stage's work on the same frames, on all cores, to show which
//                       stage costs what
//   bang/resend         bang on the open box with no new set: push nothing, take nothing,
//                       send the last matrices again
//   pair/...            the pipeline and the composed calls, and each stage and its OpenCV
//                       call, timed in turns within one case (bench/support/PairedTiming.h)
#include <benchmark/benchmark.h>

#include "external/MaxDepthSensor.h"
#include "max/Symbols.h"
#include "media/Transcoder.h"
#include "pipeline_oneapi_tbb.h"
#include "platform/max/Host.h"
#include "sensor/DepthaiEnvironment.h"
#include "sensor/DeviceProbe.h"
#include "sensor/HardwareProfile.h"
#include "utility/UserFiles.h"

#include "bench/support/PairedTiming.h"
#include "tests/support/BoxObject.h"

#include "daisim/daisim.hpp"

#include <nlohmann/json.hpp>
#include <oneapi/tbb/global_control.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Pipeline = MaxDepthSensor::CapturePipeline;
using DeviceSet = kx::Sensor::DeviceFrameSet;

const std::string mxid = "184430101C2D3E4F00";

MaxDepthSensor& sensorOf(const kxhost::Box& box)
{
    return kx::test::objectIn<MaxDepthSensor>(box);
}

// The open box, its camera and the sets it delivered, made once for every case.
struct Rig {
    Rig()
    {
        const auto home = std::filesystem::temp_directory_path() / "kx-bench-home";
        std::filesystem::create_directories(home);
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        kx::max::initializeHostSymbols();
        kx::Sensor::initDepthaiEnvironment();
        if (!MaxDepthSensor::setupClasses("kx.oriel", &MaxDepthSensor::defineClass))
            throw std::runtime_error("the class could not be registered");

        // The profile as a probe gives it, written where open looks first.
        daisim::registry().clear();
        daisim::DeviceSpec probe;
        probe.mxid = mxid;
        probe.preset = "oakdpro";
        probe.mode = daisim::Mode::RealTime;
        daisim::registry().add(probe);
        const kx::Sensor::HardwareProfile profile = kx::Sensor::probeDevice(mxid);
        daisim::registry().remove(mxid);
        const kx::Sensor::HardwareDatabase database{kx::Sensor::hardwareSchema, kx::Sensor::hardwareVersion,
                                                    {{profile.token, profile}}};
        kx::utility::writeFile(kx::utility::localAppDataPath(mxid + ".json"), nlohmann::json(database).dump());

        daisim::DeviceSpec spec = probe;
        spec.mode = daisim::Mode::Step;
        camera = daisim::registry().add(spec);
        // Infrared as 8-bit pictures through a gamma, as the composed case's table gives them.
        // KX_BENCH_BOX replaces the box's arguments, to see what one output costs in the pipeline.
        const char* arguments = std::getenv("KX_BENCH_BOX");
        box = host.newBox(std::string("kx.oriel ") +
                          (arguments != nullptr ? arguments
                                                : "gldepth @depthmap 1 @depthmapres 1280x800 @colormap rgb @irmap 1 "
                                                  "@irtype char @irgamma 1.5 @pointcloud 1 @type float32 @distmeter 0"));
        if (!box)
            throw std::runtime_error("the box could not be made");
        sensorOf(box).oak.startupWatchPeriod = 30ms;
        kxhost::recorder().setMatrixCopy(kxhost::MatrixCopy::none);
        box.sendText("open");
        if (!sensorOf(box).isOpen())
            throw std::runtime_error("the box did not open");

        // Sets straight from the camera, before any bang takes them.
        while (sets.size() < 8) {
            camera->step(1);
            camera->drain();
            auto set = sensorOf(box).oak.deviceStore->take();
            if (set.flags != kx::media::FrameType::none)
                sets.push_back(std::move(set));
        }
        const DeviceSet& last = sets.back();
        nextKey = kx::Sensor::deviceFrameKey(last.depth ? *last.depth : last.color ? *last.color : *last.ir) + 1'000'000;
    }

    // The set to push next, its frames stamped with a key newer than any before.
    const DeviceSet& nextSet()
    {
        const DeviceSet& set = sets[index++ % sets.size()];
        nextKey += 33'333'333;
        const auto stamp = std::chrono::time_point<std::chrono::steady_clock, std::chrono::steady_clock::duration>(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(nextKey)));
        for (const auto* frame : {&set.depth, &set.color, &set.ir})
            if (*frame)
                (*frame)->setTimestampDevice(stamp);
        return set;
    }

    kxhost::Host host;
    std::optional<daisim::DeviceHandle> camera;
    kxhost::Box box;
    std::vector<DeviceSet> sets;
    std::size_t index = 0;
    std::int64_t nextKey = 0;
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

// The processor time of the whole program, every thread's, per set: it tells work from
// waiting when the wall time of a case grows.
class ProcessorTime {
public:
    void count(benchmark::State& state) const
    {
        const double seconds = static_cast<double>(std::clock() - start_) / CLOCKS_PER_SEC;
        state.counters["cpu_ms_per_set"] = benchmark::Counter(seconds * 1e3 / static_cast<double>(state.iterations()));
    }

private:
    std::clock_t start_ = std::clock();
};

int workersOf(const benchmark::State& state)
{
    return state.range(0) > 0 ? static_cast<int>(state.range(0)) : static_cast<int>(std::thread::hardware_concurrency());
}

// The finished set, looked for every 20 microseconds: spinning (even yielding) would hold a
// core that the pipeline's workers need on a busy machine, which a patch's bang never does.
// A look comes up to a sleep late, a few per cent of a set's time at most.
Pipeline::OutputSet takeFinished(Pipeline& pipeline)
{
    for (;;) {
        Pipeline::OutputSet result = pipeline.take();
        if (result.flags != kx::media::FrameType::none)
            return result;
        std::this_thread::sleep_for(20us);
    }
}

void BM_Pipeline(benchmark::State& state)
{
    Rig& r = rig();
    const int workers = workersOf(state);
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(workers));
    cv::setNumThreads(workers);
    MaxDepthSensor& object = sensorOf(r.box);
    auto pipeline = std::make_unique<Pipeline>(object, object.consoleError);
    const ProcessorTime processor;
    for (auto _ : state) {
        pipeline->push(r.nextSet());
        Pipeline::OutputSet result = takeFinished(*pipeline);
        benchmark::DoNotOptimize(result);
    }
    processor.count(state);
    pipeline.reset();
    cv::setNumThreads(-1);
    state.counters["workers"] = workers;
}
BENCHMARK(BM_Pipeline)->Name("pipeline/workers")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same outputs as the pipeline's, each by OpenCV's own calls, into new images for every
// set as the pipeline makes them: a sent matrix keeps its frame, so no output is reused.
enum class Stage { conversion, depth, color, infrared, pointcloud };
using enum Stage;

class Composed {
public:
    explicit Composed(MaxDepthSensor& object)
    {
        const kx::Sensor::PointCloudTables tables = object.oak.cache.pointCloud();
        rays_ = tables.lut.getMat(cv::ACCESS_READ);
        origin_ = tables.translation;
        scale_ = object.mmToUnits.load();
        // The box's @irgamma as a table of 8-bit values.
        const double exponent = 1.0 / object.settings.pipeline.irGamma;
        gamma_.create(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            gamma_.at<std::uint8_t>(i) = cv::saturate_cast<std::uint8_t>(255.0 * std::pow(i / 255.0, exponent));
    }

    cv::Mat color(const DeviceSet& set) const
    {
        const cv::Mat nv12(set.color->getHeight() * 3 / 2, set.color->getWidth(), CV_8UC1, set.color->getData().data());
        cv::Mat rgb;
        cv::cvtColor(nv12, rgb, cv::COLOR_YUV2RGB_NV12);
        return rgb;
    }
    cv::Mat depth(const DeviceSet& set) const
    {
        cv::Mat depth;
        raw(set).convertTo(depth, CV_32F, scale_);
        return depth;
    }
    cv::Mat infrared(const DeviceSet& set) const
    {
        const cv::Mat infrared(set.ir->getHeight(), set.ir->getWidth(), CV_8UC1, set.ir->getData().data());
        cv::Mat ir;
        cv::LUT(infrared, gamma_, ir);
        return ir;
    }
    cv::Mat pointcloud(const DeviceSet& set) const
    {
        const cv::Mat depth = raw(set);
        cv::Mat cloud(depth.size(), CV_32FC3);
        cv::parallel_for_(cv::Range(0, depth.rows), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const auto* d = depth.ptr<std::uint16_t>(y);
                const auto* ray = rays_.ptr<cv::Vec3f>(y);
                auto* out = cloud.ptr<cv::Vec3f>(y);
                for (int x = 0; x < depth.cols; ++x) {
                    const float z = d[x];
                    out[x] = z == 0.f ? cv::Vec3f()
                                      : cv::Vec3f(ray[x][0] * z + origin_.x(), ray[x][1] * z + origin_.y(),
                                                  ray[x][2] * z + origin_.z());
                }
            }
        });
        return cloud;
    }

    // One stage's call, or all four of them, with their images dropped at once.
    void run(Stage stage, const DeviceSet& set) const
    {
        switch (stage) {
        case Stage::conversion: break;
        case Stage::depth: benchmark::DoNotOptimize(depth(set)); break;
        case Stage::color: benchmark::DoNotOptimize(color(set)); break;
        case Stage::infrared: benchmark::DoNotOptimize(infrared(set)); break;
        case Stage::pointcloud: benchmark::DoNotOptimize(pointcloud(set)); break;
        }
    }
    void all(const DeviceSet& set) const
    {
        for (const Stage stage : {Stage::color, Stage::depth, Stage::infrared, Stage::pointcloud})
            run(stage, set);
    }

private:
    static cv::Mat raw(const DeviceSet& set)
    {
        return cv::Mat(set.depth->getHeight(), set.depth->getWidth(), CV_16UC1, set.depth->getData().data());
    }

    cv::Mat rays_;
    Eigen::Vector3f origin_;
    float scale_ = 1.f;
    cv::Mat gamma_;
};

void BM_Composed(benchmark::State& state)
{
    Rig& r = rig();
    const int workers = workersOf(state);
    cv::setNumThreads(workers);
    const Composed composed(sensorOf(r.box));
    const ProcessorTime processor;
    for (auto _ : state)
        composed.all(r.nextSet());
    processor.count(state);
    cv::setNumThreads(-1);
    state.counters["workers"] = workers;
}
BENCHMARK(BM_Composed)->Name("composed/workers")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComposedStage(benchmark::State& state, Stage stage)
{
    Rig& r = rig();
    const Composed composed(sensorOf(r.box));
    const DeviceSet& set = r.sets.front();
    for (auto _ : state)
        composed.run(stage, set);
}
BENCHMARK_CAPTURE(BM_ComposedStage, depth, depth)->Name("composed/stage:depth")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComposedStage, color, color)->Name("composed/stage:color")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComposedStage, infrared, infrared)->Name("composed/stage:infrared")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComposedStage, pointcloud, pointcloud)
    ->Name("composed/stage:pointcloud")
    ->Unit(benchmark::kMillisecond);

// The work of one stage, as the pipeline's bodies do it, on all cores.
class PipelineStages {
public:
    explicit PipelineStages(Rig& rig)
        : rig_(rig),
          object_(sensorOf(rig.box)),
          tables_(object_.oak.cache.pointCloud()),
          gammaInverse_(object_.settings.pipeline.irGammaInverse.load()),
          set_(kx::Sensor::toUMatmetaCapture<std::nullptr_t>(rig.sets.front()))
    {
    }

    void run(Stage stage)
    {
        switch (stage) {
        case conversion:
            benchmark::DoNotOptimize(kx::Sensor::toUMatmetaCapture<std::nullptr_t>(rig_.sets.front()));
            break;
        case depth:
            benchmark::DoNotOptimize(kx::Sensor::convertOutput(set_.depth, CV_32FC1, object_.mmToUnits.load()));
            break;
        case color:
            benchmark::DoNotOptimize(set_.color.convert(transcoder_, kx::media::fourcc::rgb, CV_8U, true));
            break;
        case infrared:
            benchmark::DoNotOptimize(
                kx::Sensor::infraredImage(set_.ir, CV_8UC1, gammaInverse_, object_.imageProcessor));
            break;
        case pointcloud: {
            cv::UMat cloud(set_.depth.image.size(), CV_32FC3);
            object_.imageProcessor.lut_pointcloud<unsigned short>(set_.depth, tables_.lut, cloud,
                                                                  tables_.translation, false);
            benchmark::DoNotOptimize(cloud);
            break;
        }
        }
    }

private:
    Rig& rig_;
    MaxDepthSensor& object_;
    const kx::media::Transcoder transcoder_;
    kx::Sensor::PointCloudTables tables_;
    float gammaInverse_;
    kx::Sensor::Capture<cv::UMatmeta, std::nullptr_t> set_;
};

void BM_Stage(benchmark::State& state, Stage stage)
{
    PipelineStages stages(rig());
    for (auto _ : state)
        stages.run(stage);
}
BENCHMARK_CAPTURE(BM_Stage, conversion, conversion)->Name("pipeline/stage:conversion")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, depth, depth)->Name("pipeline/stage:depth")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, color, color)->Name("pipeline/stage:color")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, infrared, infrared)->Name("pipeline/stage:infrared")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, pointcloud, pointcloud)->Name("pipeline/stage:pointcloud")->Unit(benchmark::kMillisecond);

// The pipeline and the composed calls in turns, each iteration a set through each (the
// pipeline's pushed and waited for), and each stage beside its OpenCV call.
void BM_PipelinePair(benchmark::State& state)
{
    Rig& r = rig();
    const int workers = workersOf(state);
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(workers));
    cv::setNumThreads(workers);
    MaxDepthSensor& object = sensorOf(r.box);
    auto pipeline = std::make_unique<Pipeline>(object, object.consoleError);
    const Composed composed(object);
    kx::bench::timePair(
        state,
        [&] {
            pipeline->push(r.nextSet());
            benchmark::DoNotOptimize(takeFinished(*pipeline));
        },
        [&] { composed.all(r.nextSet()); });
    pipeline.reset();
    cv::setNumThreads(-1);
    state.counters["workers"] = workers;
}
BENCHMARK(BM_PipelinePair)->Name("pair/pipeline/workers")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StagePair(benchmark::State& state, Stage stage)
{
    Rig& r = rig();
    PipelineStages stages(r);
    const Composed composed(sensorOf(r.box));
    const DeviceSet& set = r.sets.front();
    kx::bench::timePair(state, [&] { stages.run(stage); }, [&] { composed.run(stage, set); });
}
BENCHMARK_CAPTURE(BM_StagePair, depth, depth)->Name("pair/stage:depth")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StagePair, color, color)->Name("pair/stage:color")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StagePair, infrared, infrared)
    ->Name("pair/stage:infrared")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StagePair, pointcloud, pointcloud)
    ->Name("pair/stage:pointcloud")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// bang on the open box when no new set has come: push and take find nothing, and the last
// matrices go out again.
void BM_Bang(benchmark::State& state)
{
    Rig& r = rig();
    MaxDepthSensor& object = sensorOf(r.box);
    // One result first, so that there is something to send again.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (object.outputs().front().frame().image.empty() && std::chrono::steady_clock::now() < until) {
        r.camera->step(1);
        r.camera->drain();
        object.bang(0);
    }
    // Whatever the pipeline still owes is taken before timing starts.
    for (int i = 0; i < 100; ++i)
        object.bang(0);
    std::int64_t sent = 0;
    for (auto _ : state) {
        object.bang(0);
        if (++sent % 4096 == 0) {
            state.PauseTiming();
            kxhost::recorder().clear();
            state.ResumeTiming();
        }
    }
    kxhost::recorder().clear();
}
BENCHMARK(BM_Bang)->Name("bang/resend")->Unit(benchmark::kMicrosecond);

} // namespace
