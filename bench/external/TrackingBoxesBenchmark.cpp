// Boxes with body tracking sharing the machine, as one patch has them: N kx.oriel boxes of the
// built external, each on its own simulated OAK-D Pro streaming at 30 frames per second in
// real time in front of a grey wall (where the stand-in pose network finds people in every
// set), all banged 30 times a second from the main thread for a measured window after a
// warm-up.
//   boxes:N   counters: cores, the processor time of the whole process (every thread) per
//             second of the window; delivered_min, the smallest share, over the boxes, of
//             the camera's sets in the window that the box sent (counted by the depth
//             matrix's time stamp); positions_min, the smallest share of the box's bangs that
//             sent a position for a player ("/user/N"). Each box's figures go to standard
//             error as well.
// KX_BENCH_SECONDS sets the window (default 20 s); KX_BENCH_EXTERNAL names another build of
// the external to measure (its folder holds the runtimes it loads, as the build's does).
#include <benchmark/benchmark.h>

#include "platform/max/Host.h"

#include "daisim/daisim.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto bangPeriod = std::chrono::nanoseconds(1'000'000'000 / 30);
constexpr double cameraFps = 30.0;
constexpr auto warmUp = 5s;

std::chrono::seconds window()
{
    const char* text = std::getenv("KX_BENCH_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 20);
}

double processorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A folder of the program's own for the cameras' profiles and the compiled models.
struct UserFolder {
    UserFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx-bench-tracking-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder from " + pattern);
        path = pattern;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
    }
    ~UserFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// The host with the external loaded, once for the program: a process loads it once.
struct Patch {
    Patch()
    {
        host.recorder().setMatrixCopy(kxhost::MatrixCopy::none);
        const char* external = std::getenv("KX_BENCH_EXTERNAL");
        kxhost::Host::load(external != nullptr ? external : KX_ORIEL_EXTERNAL);
    }
    UserFolder userFolder;
    kxhost::Host host;
};

kxhost::Host& patchHost()
{
    static Patch patch;
    return patch.host;
}

struct BoxTally {
    std::set<long long> sets; // depth time stamps sent in the window
    long bangs = 0;
    long positions = 0;       // bangs that sent a player's position
    long errors = 0;
    std::string firstError;
};

// What one bang of the box sent, into its tally.
void count(const std::vector<kxhost::Event>& events, BoxTally& tally)
{
    bool position = false;
    for (const auto& e : events) {
        if (e.kind == kxhost::EventKind::outlet && e.selector == "jit_matrix" && e.outlet == 0 && e.atoms.size() > 1 &&
            e.atoms[1].a_type == A_LONG)
            tally.sets.insert(e.atoms[1].a_w.w_long);
        if (e.kind == kxhost::EventKind::outlet && e.selector.starts_with("/user/"))
            position = true;
        if (e.kind == kxhost::EventKind::post && e.level == kxhost::PostLevel::error) {
            if (tally.errors++ == 0)
                tally.firstError = e.text;
        }
    }
    ++tally.bangs;
    if (position)
        ++tally.positions;
}

void BM_TrackingBoxes(benchmark::State& state)
{
    const int boxCount = static_cast<int>(state.range(0));
    kxhost::Host& host = patchHost();

    auto& registry = daisim::registry();
    registry.clear();
    registry.setTimeScale(1.0);
    const nlohmann::json greyWall{{"planes",
                                   {{{"point", {0, 0, 1500}}, {"normal", {0, 0, -1}}, {"texture", "solid"},
                                     {"color", {100, 100, 100}}}}}};
    std::vector<kxhost::Box> boxes;
    for (int i = 0; i < boxCount; ++i) {
        daisim::DeviceSpec spec;
        spec.mxid = fmt::format("00000000000050AC{:02X}", i + 1);
        spec.name = fmt::format("3.{}", i + 1);
        spec.preset = "oakdpro";
        spec.scene = greyWall;
        registry.add(spec);
        boxes.push_back(host.newBox(
            "kx.oriel @skeleton 1 @align color @depthmap 1 @colormap 1 @skelcompute cpu @depthmapres 1280x800 "
            "@colormapres 1280x720 @timestamp 1 @unique 0 @skelmodel " KX_POSE_MODEL " @idsensor " +
            spec.mxid));
        if (!boxes.back())
            throw std::runtime_error("a box could not be made");
        const std::uint64_t from = host.recorder().lastSequence();
        boxes.back().send("open");
        bool opened = false;
        for (const auto& e : host.recorder().eventsSince(from))
            opened = opened || (e.kind == kxhost::EventKind::outlet && e.selector == "open" && !e.atoms.empty() &&
                                e.atoms[0].a_w.w_long == 1);
        if (!opened)
            throw std::runtime_error("box " + std::to_string(i) + " did not open");
    }

    std::vector<BoxTally> tallies(boxes.size());
    auto next = Clock::now();
    const auto tick = [&](bool counting) {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const std::uint64_t from = host.recorder().lastSequence();
            boxes[i].send("bang");
            if (counting)
                count(host.recorder().eventsSince(from), tallies[i]);
        }
        host.runDeferred();
        host.recorder().discardThrough(host.recorder().lastSequence());
        next = std::max(next + bangPeriod, Clock::now());
        std::this_thread::sleep_until(next);
    };

    double cores = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (const auto warm = Clock::now() + warmUp; Clock::now() < warm;)
            tick(false);
        const auto begin = Clock::now();
        const double processorBegin = processorSeconds();
        for (const auto end = begin + window(); Clock::now() < end;)
            tick(true);
        seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        cores = (processorSeconds() - processorBegin) / seconds;
    }

    double deliveredMin = 1;
    double positionsMin = 1;
    const double cameraSets = seconds * cameraFps;
    for (std::size_t i = 0; i < tallies.size(); ++i) {
        const BoxTally& t = tallies[i];
        const double delivered = static_cast<double>(t.sets.size()) / cameraSets;
        const double positions = t.bangs > 0 ? static_cast<double>(t.positions) / static_cast<double>(t.bangs) : 0;
        deliveredMin = std::min(deliveredMin, delivered);
        positionsMin = std::min(positionsMin, positions);
        fmt::print(stderr, "box {}: {} of the camera's {:.0f} sets ({:.1f}%), a position on {} of {} bangs ({:.1f}%), "
                           "{} errors{}\n",
                   i, t.sets.size(), cameraSets, 100 * delivered, t.positions, t.bangs, 100 * positions, t.errors,
                   t.errors > 0 ? ", the first: " + t.firstError : "");
    }
    fmt::print(stderr, "{} boxes: {:.2f} cores of {} over {:.1f} s\n", boxes.size(), cores,
               std::thread::hardware_concurrency(), seconds);
    state.counters["cores"] = cores;
    state.counters["delivered_min"] = deliveredMin;
    state.counters["positions_min"] = positionsMin;

    for (auto& box : boxes)
        box.send("close");
    host.runDeferred();
    boxes.clear();
    registry.clear();
}
BENCHMARK(BM_TrackingBoxes)->Name("tracking/boxes")->Arg(4)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
