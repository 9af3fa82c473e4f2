/*
 * Runs one soak in a Run object: it loads the external into a host and builds one simulated camera
 * and one BoxDriver per box. It then drives them from the main thread's 30 Hz loop (box ticks,
 * deferred sets, event dispatch, memory samples, progress) and from a scheduler thread offset by
 * half a tick. The loop ends at the set duration or at the first recorded box failure. Then faults
 * are wound down, reopenings settle, the scheduler stops and the boxes finish. The report prints
 * the tallies, the longest calls and the memory check, and yields the exit status.
 */
#include "tools/kxsoak/Soak.h"

#include "tools/kxsoak/BoxDriver.h"
#include "tools/kxsoak/MemoryWatch.h"
#include "tools/kxsoak/ResidentMemory.h"
#include "tools/kxsoak/Tally.h"
#include "tools/kxsoak/Watchdog.h"

#include "daisim/daisim.hpp"
#include "platform/max/Host.h"
#include "platform/max/Threads.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kxsoak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Integer division gives 33,333,333 ns, a hair under a thirtieth of a second.
constexpr auto tickPeriod = std::chrono::nanoseconds(1000000000 / 30);
constexpr auto sampleEvery = 1s;
constexpr auto progressEvery = 30s;

// A folder of the soak's own for the per-user files (hardware profiles) and the user's cache
// (compiled models), gone afterwards.
class UserFolder {
public:
    // mkdtemp fills in the XXXXXX in place, so the path is read back from pattern. Overwriting
    // both XDG variables sends per-user files and cache into this folder for the run.
    UserFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxsoak-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder from " + pattern);
        path_ = pattern;
        setenv("XDG_DATA_HOME", path_.c_str(), 1);
        setenv("XDG_CACHE_HOME", path_.c_str(), 1);
    }
    ~UserFolder()
    {
        // remove_all with an error code does not throw, so this destructor cannot end the process
        // during unwinding.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    UserFolder(const UserFolder&) = delete;
    UserFolder& operator=(const UserFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The cameras and what each box asks of its own: depth, colour, infrared and the point
// cloud in turns, with the settings a patch would give them.
struct BoxPlan {
    const char* preset;
    const char* arguments;
};
const std::vector<BoxPlan> plans{
    {"oakdpro", "gldepth @depthmap 1 @colormap rgb @irmap 1 @pointcloud 1 @timestamp 1"},
    {"oakd", "@depthmap 1 @colormap argb @colormapres 1280x720 @rotatemethod gravity"},
    {"oakdlite", "gldepth @depthmap 1 @depthmapres 640x480 @type float32 @distmeter 0 @colormap rgb @align color "
                 "@pointcloud 1"},
};

std::string cameraId(int index)
{
    // Fixed prefix plus index + 1 as two upper-case hexadecimal digits: index 0 ends in 01 and
    // index 15 in 10, so up to 16 boxes get distinct ids.
    return fmt::format("00000000000050AC{:02X}", index + 1);
}

// The camera library's device search time-out, which the external sets when it loads unless
// the user chose one.
std::chrono::milliseconds searchTimeout()
{
    const char* text = std::getenv("DEPTHAI_SEARCH_TIMEOUT");
    char* end = nullptr;
    const long long ms = text ? std::strtoll(text, &end, 10) : 0;
    // An unset, non-numeric, trailing-text or non-positive value falls back to 3000 ms: "5000"
    // gives 5000 ms, "5s" gives 3000 ms.
    return std::chrono::milliseconds(text && *end == '\0' && ms > 0 ? ms : 3000);
}

class Run {
public:
    Run(const Options& options, std::ostream& out) : options_(options), out_(out) {}

    int go()
    {
        out_ << fmt::format("kxsoak: seed {}, {} boxes, {} s ({} min), hang limit {} ms, stream deadline {} s\n",
                            options_.seed, options_.boxes, options_.duration.count(),
                            fmt::format("{:.1f}", options_.duration.count() / 60.0), options_.hangLimit.count(),
                            options_.streamDeadline.count());
        if (options_.checksMemory())
            out_ << fmt::format("kxsoak: resident memory may grow by at most {} MiB after a warm-up of {} s (medians "
                                "of {} s at the end of the warm-up and at the end of the run)\n",
                                options_.residentBoundMiB, options_.warmUp().count(), options_.warmUp().count() / 2);
        else
            out_ << fmt::format("kxsoak: resident memory not checked: the run is shorter than {} s\n",
                                (2 * options_.warmUpAtLeast).count());
        out_ << "kxsoak: replay with --seed " << options_.seed << '\n';
        out_.flush();

        // Made before the host and the load, so the XDG variables are set before the external
        // runs; declared first, it is destroyed after the host.
        UserFolder userFolder;
        kxhost::Host host;
        host.recorder().setMatrixCopy(kxhost::MatrixCopy::none);
        try {
            // A load failure returns 1 before any camera or box exists, so no report is printed.
            kxhost::Host::load(options_.external);
        } catch (const std::exception& e) {
            out_ << "kxsoak: cannot load " << options_.external << ": " << e.what() << '\n';
            return 1;
        }
        out_ << fmt::format("kxsoak: device search time-out {} ms: an open while its camera is off the bus and due "
                            "back may wait that much longer, and so may the box's calls behind it\n",
                            searchTimeout().count());
        const auto attributes = host.attributes("kx.oriel");
        if (attributes.empty()) {
            out_ << "kxsoak: " << options_.external << " registered no kx.oriel class with attributes\n";
            return 1;
        }

        auto& registry = daisim::registry();
        registry.clear();
        registry.setTimeScale(1.0);
        Random seeds(options_.seed);
        const auto epoch = Clock::now();
        // The context lambda reads drivers_ through this and checks the index, because the
        // watchdog exists before any driver is added.
        Watchdog watchdog(options_.hangLimit, out_, [this](int box) {
            return box >= 0 && box < static_cast<int>(drivers_.size()) ? drivers_[box]->context() : std::string();
        }, options_.stacks);
        for (int i = 0; i < options_.boxes; ++i) {
            // Box i takes plans[i % 3], so a fourth box repeats the first plan with its own
            // camera.
            const BoxPlan& plan = plans[static_cast<std::size_t>(i) % plans.size()];
            daisim::DeviceSpec spec;
            spec.mxid = cameraId(i);
            spec.name = fmt::format("3.{}", i + 1);
            spec.preset = plan.preset;
            // Each box draws two numbers from seeds in a fixed order, the camera's (cut to 32
            // bits) and then the driver's, so one run seed reproduces them all.
            spec.seed = static_cast<std::uint32_t>(seeds.next());
            BoxDriver::Setup setup{i, std::string(plan.arguments) + " @verbose 1 @idsensor " + spec.mxid,
                                   registry.add(spec), seeds.next(), searchTimeout()};
            drivers_.push_back(std::make_unique<BoxDriver>(std::move(setup), host, watchdog, tally_, options_, out_,
                                                           epoch));
        }
        // A box that cannot start ends the run with status 1; memory_ is not made yet, so the
        // report has no memory lines.
        for (auto& driver : drivers_)
            if (!driver->start(attributes))
                return report(watchdog, 1);

        std::jthread scheduler([&](std::stop_token stopping) {
            kxhost::ThreadNameScope name("scheduler");
            // Half a tick after the main thread's bangs.
            auto next = Clock::now() + tickPeriod / 2;
            while (!stopping.stop_requested()) {
                for (auto& driver : drivers_)
                    driver->schedulerTick();
                // Taking the later of the next slot and now keeps a slow tick from being followed
                // by a burst of catch-up ticks.
                next = std::max(next + tickPeriod, Clock::now());
                std::this_thread::sleep_until(next);
            }
        });

        const auto begin = Clock::now();
        const auto end = begin + options_.duration;
        // Sample offsets count from the loop's begin, after start-up, so the warm-up windows
        // exclude box start-up.
        memory_.emplace(begin, options_.duration, options_.warmUp());
        memory_->sample(begin, residentBytes());
        auto nextSample = begin + sampleEvery;
        auto nextProgress = begin + progressEvery;
        auto next = begin;
        while (Clock::now() < end && !failed()) {
            const auto now = tickAll(host);
            if (now >= nextSample) {
                memory_->sample(now, residentBytes());
                // Advancing from the previous mark keeps samples one second apart on average;
                // after a stall, one sample is taken per tick until the mark catches up.
                nextSample += sampleEvery;
            }
            if (now >= nextProgress) {
                progress(now - begin);
                nextProgress += progressEvery;
            }
            next = sleepAfter(next);
        }
        memory_->sample(Clock::now(), residentBytes());
        // Faults still armed go, and the reopenings under way finish and are checked.
        for (auto& driver : drivers_)
            driver->windDown();
        // Main-thread ticks go on at the same cadence, with the scheduler still running, until
        // every box reports settled or one fails.
        while (!failed() && !std::all_of(drivers_.begin(), drivers_.end(), [](const auto& d) { return d->settled(); })) {
            tickAll(host);
            next = sleepAfter(next);
        }
        // Stopped and joined before finish, so no schedulerTick can run while the boxes finish.
        scheduler.request_stop();
        scheduler.join();
        dispatch(host);
        for (auto& driver : drivers_)
            driver->finish();
        host.runDeferred();
        // A second runDeferred and dispatch pick up sets and events that finish produced.
        dispatch(host);
        return report(watchdog, failed() ? 1 : 0);
    }

private:
    bool failed() const
    {
        return std::any_of(drivers_.begin(), drivers_.end(), [](const auto& d) { return d->failure().has_value(); });
    }

    // One tick of the main thread: each box's, then the deferred sets, then what was recorded.
    Clock::time_point tickAll(kxhost::Host& host)
    {
        const auto now = Clock::now();
        for (auto& driver : drivers_)
            driver->mainTick(now);
        host.runDeferred();
        dispatch(host);
        return now;
    }

    // Sleeps until the tick after `previous`, or not at all when that time has passed.
    static Clock::time_point sleepAfter(Clock::time_point previous)
    {
        // Returns the slot it slept to; the caller passes it back, so ticks keep a fixed cadence
        // unless they fall behind.
        const auto next = std::max(previous + tickPeriod, Clock::now());
        std::this_thread::sleep_until(next);
        return next;
    }

    // Hands each recorded event to its box and lets the recorder forget it.
    void dispatch(kxhost::Host& host)
    {
        // dispatched_ holds the last sequence handed out. Advancing it per event, then discarding
        // through it, gives each event to a box only once and keeps the recorder from growing.
        const auto events = host.recorder().eventsSince(dispatched_);
        for (const auto& event : events) {
            dispatched_ = event.sequence;
            const auto owner = std::find_if(drivers_.begin(), drivers_.end(),
                                            [&](const auto& d) { return d->owns(event.owner); });
            // Unowned posts are counted under textKind, so messages that differ only in numbers
            // share one row; other unowned events are dropped.
            if (owner != drivers_.end())
                (*owner)->observe(event);
            else if (event.kind == kxhost::EventKind::post)
                tally_.add("posts without a box", textKind(event.text));
        }
        host.recorder().discardThrough(dispatched_);
    }

    void progress(Clock::duration elapsed)
    {
        out_ << fmt::format("kxsoak: {:5.0f} s: {} matrices, {} sets, {} faults injected, {} survived, {} reopenings, "
                            "resident {:.1f} MiB, heap in use {:.1f} MiB\n",
                            std::chrono::duration<double>(elapsed).count(), tally_.total("matrices sent"),
                            tally_.total("sets"), tally_.total("faults injected"), tally_.total("faults survived"),
                            tally_.total("reopenings"), mebibytes(residentBytes()), mebibytes(heapBytes()));
        out_.flush();
    }

    int report(Watchdog& watchdog, int status)
    {
        out_ << "\nkxsoak: counts\n";
        tally_.print(out_);
        out_ << "longest calls:\n";
        for (const auto& [kind, longest] : watchdog.longest())
            out_ << fmt::format("  {} {} ms, {}\n", kind, longest.took.count(), longest.where);
        // Memory can only worsen the status: a failed check turns 0 into 1, never the reverse.
        if (memory_)
            status = reportMemory(*memory_) ? status : 1;
        for (const auto& driver : drivers_) {
            if (!driver->failure())
                continue;
            out_ << "kxsoak: FAILED: " << *driver->failure() << '\n' << driver->context();
            status = 1;
        }
        out_ << (status == 0 ? "kxsoak: passed" : "kxsoak: failed") << " (seed " << options_.seed << ")\n";
        out_.flush();
        return status;
    }

    // False when memory grew beyond the bound.
    bool reportMemory(const MemoryWatch& memory)
    {
        out_ << fmt::format("resident memory: start {:.1f} MiB, end {:.1f} MiB, highest {:.1f} MiB\n",
                            mebibytes(memory.start()), mebibytes(memory.end()), mebibytes(memory.highest()));
        if (!options_.checksMemory())
            return true;
        const auto warm = memory.warmMedian();
        const auto last = memory.lastMedian();
        // A window holding no sample passes the check.
        if (!warm || !last)
            return true;
        out_ << fmt::format("resident memory, medians of {} s: at the end of the warm-up {:.1f} MiB, at the end of "
                            "the run {:.1f} MiB (growth {:.1f} MiB, bound {} MiB)\n",
                            memory.stretch().count(), mebibytes(*warm), mebibytes(*last),
                            mebibytes(memory.growth()), options_.residentBoundMiB);
        // The bound is compared in bytes: 128 MiB is 134,217,728 bytes, and growth equal to the
        // bound still passes.
        if (memory.growth() <= options_.residentBoundMiB * 1024 * 1024)
            return true;
        out_ << fmt::format("kxsoak: FAILED: resident memory grew by {:.1f} MiB after the warm-up, beyond the bound "
                            "of {} MiB\n",
                            mebibytes(memory.growth()), options_.residentBoundMiB);
        return false;
    }

    const Options& options_;
    std::ostream& out_;
    Tally tally_;
    std::vector<std::unique_ptr<BoxDriver>> drivers_;
    std::uint64_t dispatched_ = 0;
    std::optional<MemoryWatch> memory_;
};

} // namespace

int runSoak(const Options& options, std::ostream& out)
{
    return Run(options, out).go();
}

} // namespace kxsoak
