// Per-frame cost of each simulated stream on a device: one tick of a graph that makes only
// that stream, through the transport and the host queue's reader thread, in step mode.
// The last case is the driver's whole graph: 1920x1080 colour and 1280x800 depth in Sync
// groups, with the IMU and the system logger; at 30 fps one core is 33 ms per tick.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "daisim/daisim.hpp"
#include "depthai/depthai.hpp"

namespace {

using MonoRes = dai::MonoCameraProperties::SensorResolution;

// Builds, per case, a simulated device's graph that makes one stream (or the driver's whole graph)
// and times one step-mode tick with its draining. output, color and stereo create nodes and link
// them into the pipeline they are given; each entry of streams adds its nodes to a fresh Pipeline.
// streamTick empties the simulator's registry, adds one step-mode device, opens it by its id with
// the built pipeline, hooks a callback on each output queue the graph has, runs one untimed tick,
// then times pairs of step and drain.
void output(dai::Pipeline& p, dai::Node::Output& from)
{
    auto out = p.create<dai::node::XLinkOut>();
    out->setStreamName("out");
    from.link(out->input);
}

std::shared_ptr<dai::node::ColorCamera> color(dai::Pipeline& p)
{
    auto c = p.create<dai::node::ColorCamera>();
    c->setCamera("color");
    return c;
}

std::shared_ptr<dai::node::StereoDepth> stereo(dai::Pipeline& p)
{
    auto s = p.create<dai::node::StereoDepth>();
    for (const char* name : {"left", "right"}) {
        auto m = p.create<dai::node::MonoCamera>();
        m->setCamera(name);
        m->setResolution(MonoRes::THE_800_P);
        // The loop's name picks the stereo input, so the "left" camera feeds s->left and the
        // "right" one s->right.
        m->out.link(std::string(name) == "left" ? s->left : s->right);
    }
    return s;
}

struct Stream {
    const char* name;
    std::function<void(dai::Pipeline&)> build;
};

// Entries are indexed by DenseRange(0, 6): seven of them, the last being the driver graph.
const Stream streams[] = {
    {"color 1920x1080 NV12", [](dai::Pipeline& p) { output(p, color(p)->video); }},
    {"mono 1280x800 RAW8",
     [](dai::Pipeline& p) {
         auto m = p.create<dai::node::MonoCamera>();
         m->setCamera("left");
         m->setResolution(MonoRes::THE_800_P);
         output(p, m->out);
     }},
    {"depth 1280x800 RAW16", [](dai::Pipeline& p) { output(p, stereo(p)->depth); }},
    {"depth aligned 1920x1080 RAW16",
     [](dai::Pipeline& p) {
         auto s = stereo(p);
         s->setDepthAlign(dai::CameraBoardSocket::CAM_A);
         s->setOutputSize(1920, 1080);
         output(p, s->depth);
     }},
    {"rectified right 1280x800 GRAY8", [](dai::Pipeline& p) { output(p, stereo(p)->rectifiedRight); }},
    {"IMU 60 Hz in pairs",
     [](dai::Pipeline& p) {
         auto imu = p.create<dai::node::IMU>();
         imu->enableIMUSensor(dai::IMUSensor::ACCELEROMETER_RAW, 60);
         imu->setBatchReportThreshold(2);
         output(p, imu->out);
     }},
    {"driver graph: colour and depth in Sync, IMU, system logger",
     [](dai::Pipeline& p) {
         // Colour and depth reach the host together through the Sync node's "out" stream, while
         // the IMU and logger get their own stream names, which streamTick's queue loop looks for.
         auto sync = p.create<dai::node::Sync>();
         sync->setSyncThreshold(std::chrono::nanoseconds(19999999));
         output(p, sync->out);
         color(p)->video.link(sync->inputs["\x02"]);
         stereo(p)->depth.link(sync->inputs["\x01"]);
         auto imu = p.create<dai::node::IMU>();
         imu->enableIMUSensor(dai::IMUSensor::ACCELEROMETER_RAW, 60);
         imu->setBatchReportThreshold(2);
         auto imuOut = p.create<dai::node::XLinkOut>();
         imuOut->setStreamName("imu");
         imu->out.link(imuOut->input);
         auto logger = p.create<dai::node::SystemLogger>();
         auto logOut = p.create<dai::node::XLinkOut>();
         logOut->setStreamName("sysinfo");
         logger->out.link(logOut->input);
     }},
};

void streamTick(benchmark::State& state)
{
    const Stream& stream = streams[state.range(0)];
    state.SetLabel(stream.name);
    // Emptying the registry first leaves the device added below as the only simulated one,
    // whatever earlier cases added.
    daisim::registry().clear();
    daisim::DeviceSpec spec;
    spec.mode = daisim::Mode::Step;
    auto handle = daisim::registry().add(spec);
    dai::Pipeline pipeline;
    stream.build(pipeline);
    // The handle's id looks the device up, and the second element of the result is the device info
    // the constructor takes.
    dai::Device device(pipeline, std::get<1>(dai::DeviceBase::getDeviceByMxId(handle.mxid())));
    // Only the driver graph has "imu" and "sysinfo"; for any other graph getOutputQueue throws
    // runtime_error and that name is skipped.
    for (const char* name : {"out", "imu", "sysinfo"})
        try {
            device.getOutputQueue(name, 0, false)->addCallback([](std::shared_ptr<dai::ADatatype> m) {
                benchmark::DoNotOptimize(m.get());
            });
        } catch (const std::runtime_error&) {
            // not in this graph
        }
    handle.step(); // the configuration's one render
    handle.drain();
    // Each iteration is one step and its drain, so items processed counts ticks.
    for (auto _ : state) {
        handle.step();
        handle.drain();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(streamTick)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
