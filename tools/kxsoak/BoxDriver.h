// One kx.oriel box on its own simulated camera, driven as a patch on stage would be: bangs at
// 30 Hz from the main and the scheduler thread, attribute sets of every kind, faults on the
// camera, and close and open again after each fault and now and then without one. After each
// such reopening, once the camera is listed again and the box has its first settings back,
// the box must send new matrices again before a deadline. Corrupt frames cost their sets
// only: after them the box is not reopened, and must send new matrices by itself before the
// deadline, once the corrupt frames are past.
//
// Every call into the box runs under the watchdog. While the box's camera is off the bus and
// due back, an open waits for it up to the camera library's device search time-out, which
// the external sets at load on purpose, and a bang or set on the scheduler thread waits for
// that open (it holds the box's lock); those calls get the search time-out on top of the
// limit.
#pragma once

#include "tools/kxsoak/AttributeFuzz.h"
#include "tools/kxsoak/FaultEpisode.h"
#include "tools/kxsoak/Options.h"
#include "tools/kxsoak/Random.h"
#include "tools/kxsoak/Tally.h"
#include "tools/kxsoak/Watchdog.h"

#include "daisim/daisim.hpp"
#include "platform/max/Host.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace kxsoak {

class BoxDriver {
public:
    using Clock = std::chrono::steady_clock;

    struct Setup {
        int index = 0;
        std::string arguments;      // after the class name
        daisim::DeviceHandle camera;
        std::uint64_t seed = 0;
        std::chrono::milliseconds searchTimeout{0}; // the camera library's, as the external set it
    };
    BoxDriver(Setup setup, kxhost::Host& host, Watchdog& watchdog, Tally& tally, const Options& options,
              std::ostream& out, Clock::time_point epoch);
    ~BoxDriver();
    BoxDriver(const BoxDriver&) = delete;
    BoxDriver& operator=(const BoxDriver&) = delete;

    // Main thread: makes the box, notes its first settings and opens it. False when the box
    // could not be made.
    bool start(const std::vector<kxhost::AttributeInfo>& attributes);
    // Main thread, 30 times a second: a bang, perhaps an attribute set, and the next step of
    // the fault and reopening cycle.
    void mainTick(Clock::time_point now);
    // Main thread: one recorded event of this box.
    void observe(const kxhost::Event& event);
    bool owns(const t_object* object) const;
    // Main thread: no new faults or reopenings from now on; a fault still armed is taken away
    // at the next tick and its reopening checked as usual.
    void windDown() { windingDown_ = true; }
    // Streaming, with no fault and no reopening under way.
    bool settled() const { return phase_ == Phase::streaming; }
    // Main thread: closes and frees the box.
    void finish();

    // Scheduler thread, 30 times a second: a bang, now and then an attribute set.
    void schedulerTick();

    // The first failed check, if any.
    const std::optional<std::string>& failure() const { return failure_; }
    // Any thread, without calling into the box: what it was doing lately.
    std::string context() const;
    int index() const { return setup_.index; }

private:
    enum class Phase { streaming, faulted, awaitingCamera, awaitingStream, recovering };

    // Calls into the box, each under the watchdog.
    void bang();
    bool open();           // true when the box answered "open 1"
    void close();
    void attributeAction(Random& random);
    void restoreFirstSettings();

    void beginReopening(Clock::time_point now, std::string cause);
    // After corrupt frames: the box must stream on without a reopen.
    void beginRecovering(Clock::time_point now);
    void endFault(Clock::time_point now);
    // What a call may take beyond the watchdog's limit now.
    std::chrono::milliseconds allowance() const;
    bool cameraListed() const;
    void fail(const std::string& what);
    void note(const std::string& what);
    double secondsSinceEpoch() const;
    static const char* phaseName(Phase phase);

    Setup setup_;
    kxhost::Host& host_;
    Watchdog& watchdog_;
    Tally& tally_;
    const Options& options_;
    std::ostream& out_;
    const Clock::time_point epoch_;
    kxhost::Box box_;
    std::optional<AttributeFuzz> fuzz_;
    std::map<std::string, std::vector<t_atom>> first_;
    Random random_;          // main thread
    Random schedulerRandom_; // scheduler thread

    // The cycle, on the main thread.
    Phase phase_ = Phase::awaitingCamera;
    std::optional<FaultEpisode> episode_;
    std::string cause_ = "first open";
    Clock::time_point deadline_;
    Clock::time_point nextAttempt_;
    std::uint64_t openedAt_ = 0; // sequence of the last "open 1"
    bool streamed_ = false;
    // The pixels each matrix outlet sent last before the latest open: the box keeps its last
    // set through close and sends it again until a new one comes, which alone counts as
    // streaming again.
    std::map<int, const void*> sentBeforeOpen_;
    // The pixels each matrix outlet sent last once corrupt frames were past: a matrix of other
    // pixels is a new set, sent without a reopen.
    std::map<int, const void*> sentAtRecovery_;
    bool recovered_ = false;
    // This camera's corrupt-frame episodes so far, which choose the next one's stream and kind.
    std::size_t corruptions_ = 0;
    bool windingDown_ = false;
    std::optional<std::string> failure_;

    // Attribute sets pause while the box is being reopened, so that it opens with its first
    // settings; the scheduler takes this lock around its check and its set.
    std::mutex settingMutex_;
    bool settingPaused_ = false;
    std::set<std::string> touched_;
    std::atomic<bool> alive_{false};
    std::atomic<bool> cameraAway_{false};

    mutable std::mutex contextMutex_;
    std::deque<std::string> recent_;
    std::string phaseText_;
};

} // namespace kxsoak
