/*
 * Drives one kx.oriel box through the soak's cycle. start makes the box, keeps each attribute's
 * first value and begins the first reopening. mainTick, on the main thread, bangs, sometimes sets
 * or gets an attribute, and steps a phase machine: streaming, faulted, recovering, awaitingCamera
 * and awaitingStream. schedulerTick bangs and sets from the scheduler thread. observe takes
 * recorded events and uses matrix pixel addresses to decide when a new set has come, which moves
 * awaitingStream and recovering on. settingMutex_ and settingPaused_ keep sets out during
 * reopenings, contextMutex_ guards what context reads from any thread, and the first failure stops
 * all further steps.
 */
#include "tools/kxsoak/BoxDriver.h"

#include "platform/max/AtomText.h"
#include "platform/max/Threads.h"

#include "depthai/device/DeviceBase.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kxsoak {
namespace {

using namespace std::chrono_literals;

// Chances per tick of 1/30 s.
constexpr double mainSetChance = 0.15;      // about 4.5 attribute actions a second
constexpr double schedulerSetChance = 0.03; // about one a second
constexpr double getChance = 0.2;           // of an attribute action, a get (main thread only)
constexpr double faultChance = 1.0 / 90;    // a fault about every 3 s of streaming
constexpr double cycleChance = 1.0 / 450;   // close and open about every 15 s of streaming
// Per tick during a fault that reopens the box: about one extra close and open every 2 s, tallied
// but never checked.
constexpr double faultCycleChance = 1.0 / 60;
// Listing the devices is done at most this often while the camera is awaited, so about ten times a
// second rather than on every tick.
constexpr auto listingEvery = 100ms;
// Camera ticks after the last corrupt frame before the box's new sets count: the sets made
// before it, still in the pipeline, have come out by then.
constexpr std::int64_t corruptTicksPast = 5;
// Wait before trying open again after an open that did not answer "open 1", within the same
// deadline.
constexpr auto openAgainAfter = 500ms;
// How many of the latest notes context shows; note drops older ones beyond this.
constexpr std::size_t recentLines = 16;

// Labels the two codes the tally groups by meaning; any other code shows as its bare number, e.g.
// -2 as "-2".
std::string codeText(t_max_err code)
{
    switch (code) {
    case MAX_ERR_NONE:
        return "0 (taken)";
    case MAX_ERR_GENERIC:
        return "-1 (refused)";
    default:
        return std::to_string(code);
    }
}

} // namespace

// Both generators come from the one setup seed; XOR with a fixed constant gives the scheduler its
// own sequence, so each thread draws only from its own Random.
BoxDriver::BoxDriver(Setup setup, kxhost::Host& host, Watchdog& watchdog, Tally& tally, const Options& options,
                     std::ostream& out, Clock::time_point epoch)
    : setup_(std::move(setup)), host_(host), watchdog_(watchdog), tally_(tally), options_(options), out_(out),
      epoch_(epoch), random_(setup_.seed), schedulerRandom_(setup_.seed ^ 0x9e3779b97f4a7c15ull)
{
}

BoxDriver::~BoxDriver() = default;

// first_ is filled before any set can happen, so restoreFirstSettings puts back what the box had
// when made; an attribute whose get gave no value is never set back. Sets are paused before
// beginReopening, which for "first open" skips the close and waits for the camera to be listed.
// alive_ is set last, so the scheduler bangs only once the box exists.
bool BoxDriver::start(const std::vector<kxhost::AttributeInfo>& attributes)
{
    {
        Watchdog::Call call(watchdog_, setup_.index, "new kx.oriel " + setup_.arguments, allowance());
        box_ = host_.newBox("kx.oriel " + setup_.arguments);
    }
    if (!box_) {
        fail("kx.oriel " + setup_.arguments + " could not be made");
        return false;
    }
    fuzz_.emplace(attributes, setup_.camera.mxid());
    for (const auto& attribute : attributes) {
        Watchdog::Call call(watchdog_, setup_.index, "get " + attribute.name, allowance());
        if (auto value = box_.get(attribute.name))
            first_[attribute.name] = std::move(*value);
    }
    note("made: kx.oriel " + setup_.arguments);
    {
        std::lock_guard lock(settingMutex_);
        settingPaused_ = true;
    }
    beginReopening(Clock::now(), "first open");
    alive_ = true;
    return true;
}

std::chrono::milliseconds BoxDriver::allowance() const
{
    // cameraAway_ is set when a disconnect fault starts and cleared once the camera is listed
    // again, so only calls in that span get the search time-out on top of the limit; with a 5000
    // ms search time-out, a bang then may take 5000 ms past it.
    return cameraAway_ ? setup_.searchTimeout : std::chrono::milliseconds(0);
}

bool BoxDriver::owns(const t_object* object) const
{
    // Outlet events may come from the box's object or from its jitter object, and both count as
    // this box; a null object, or a box not made, owns nothing.
    return object != nullptr && box_ && (object == box_.object() || object == box_.jitterObject());
}

void BoxDriver::bang()
{
    Watchdog::Call call(watchdog_, setup_.index, "bang", allowance());
    box_.send("bang");
}

bool BoxDriver::open()
{
    // Only events recorded after this sequence are scanned, so answers to earlier opens are
    // ignored.
    const std::uint64_t from = host_.recorder().lastSequence();
    const auto began = Clock::now();
    {
        Watchdog::Call call(watchdog_, setup_.index, "open", allowance());
        box_.send("open");
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    std::optional<t_atom_long> answer;
    // The last "open" outlet with a long answer wins, and any answer of 1 moves openedAt_ to its
    // sequence; e.g. answers 0 then 1 give "open 1". With no answer at all the tally says "no
    // answer" and the optional's comparison with 1 returns false.
    for (const auto& e : host_.recorder().eventsSince(from)) {
        if (e.kind == kxhost::EventKind::outlet && e.selector == "open" && owns(e.owner) && !e.atoms.empty() &&
            e.atoms[0].a_type == A_LONG) {
            answer = e.atoms[0].a_w.w_long;
            if (*answer == 1)
                openedAt_ = e.sequence;
        }
    }
    const std::string text = answer ? "open " + std::to_string(*answer) : "no answer";
    tally_.add("opens", text);
    note(fmt::format("open: {} ({} ms)", text, took.count()));
    return answer == 1;
}

void BoxDriver::close()
{
    {
        Watchdog::Call call(watchdog_, setup_.index, "close", allowance());
        box_.send("close");
    }
    tally_.add("closes", "close");
    note("close");
}

// Gets happen only on the main thread, about one main-thread action in five. For sets, the choice
// and the way to send it are drawn before the lock, so the random sequence moves on even when sets
// are paused. The lock is held through the set itself, so beginReopening cannot pause while a set
// is in flight; a set made during the pause is dropped, not queued.
void BoxDriver::attributeAction(Random& random)
{
    const bool main = kxhost::onMainThread();
    if (main && random.chance(getChance)) {
        const auto& attribute = random.pick(fuzz_->attributes());
        std::optional<std::vector<t_atom>> got;
        {
            Watchdog::Call call(watchdog_, setup_.index, "get " + attribute.name, allowance());
            got = box_.get(attribute.name);
        }
        tally_.add("gets", got ? "answered" : "no value");
        return;
    }
    const AttributeChoice choice = fuzz_->next(random);
    // About three sets in ten go as a message named after the attribute, whose result code is
    // tallied like a set's.
    const bool asMessage = random.chance(0.3);
    std::lock_guard lock(settingMutex_);
    if (settingPaused_)
        return;
    // The name is kept even if the box refuses the value, so every attribute tried is set back
    // before a checked reopening.
    touched_.insert(choice.name);
    const std::string text = describe(choice);
    t_max_err code = MAX_ERR_NONE;
    const auto began = Clock::now();
    {
        Watchdog::Call call(watchdog_, setup_.index, std::string(asMessage ? "message " : "set ") + text, allowance());
        code = asMessage ? box_.send(choice.name, choice.atoms).result : box_.set(choice.name, choice.atoms);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    tally_.add("sets", std::string(choice.valid ? "valid" : "invalid") + (main ? "" : " from the scheduler") +
                           ", answered " + codeText(code));
    note(fmt::format("{} {} -> {} ({} ms)", asMessage ? "message" : "set", text, code, took.count()));
}

void BoxDriver::restoreFirstSettings()
{
    // touched_ is swapped out under the lock and the sets run without it, so the scheduler is
    // never held up by them. The tally counts every swapped name, including those skipped for
    // having no first value.
    std::set<std::string> names;
    {
        std::lock_guard lock(settingMutex_);
        names.swap(touched_);
    }
    for (const auto& name : names) {
        const auto first = first_.find(name);
        if (first == first_.end())
            continue;
        Watchdog::Call call(watchdog_, setup_.index, "set back " + name, allowance());
        box_.set(name, first->second);
    }
    tally_.add("settings set back before a checked reopening", "attributes", names.size());
}

// Sets are paused before anything else, so nothing new reaches the box between the close and the
// restored first settings.
void BoxDriver::beginReopening(Clock::time_point now, std::string cause)
{
    {
        std::lock_guard lock(settingMutex_);
        settingPaused_ = true;
    }
    // Sets the scheduler queued before the pause run now, before the first settings return.
    host_.runDeferred();
    // The first open has nothing to close.
    if (cause != "first open")
        close();
    cause_ = std::move(cause);
    phase_ = Phase::awaitingCamera;
    // The deadline counts from the later of now and the time a disconnected camera is due back;
    // e.g. winding down ends a fault at once while the camera is due back in 2 s, and the stream
    // deadline then starts 2 s from now.
    const auto back = episode_ ? std::max(now, episode_->back()) : now;
    deadline_ = back + options_.streamDeadline;
    // The listing is checked on the very next awaitingCamera tick.
    nextAttempt_ = now;
    note("reopening after " + cause_);
}

// Corrupt frames end once the camera has ticked past them; every other fault at once.
void BoxDriver::endFault(Clock::time_point now)
{
    // For corrupt frames the fault lasts while the camera's next tick is at most five past the
    // last corrupt one: with a last corrupt tick of 40 it waits through tick 45 and ends at 46.
    // With no tick known it ends at once.
    if (!episode_->reopens()) {
        const auto tick = setup_.camera.nextTick();
        if (tick && *tick <= episode_->lastCorruptTick() + corruptTicksPast)
            return;
    }
    // Faults are cleared before any reopening, so the camera is listed and opened without them.
    FaultEpisode::clear(setup_.camera);
    note("fault cleared");
    if (episode_->reopens())
        beginReopening(now, name(episode_->kind()));
    else
        beginRecovering(now);
}

void BoxDriver::beginRecovering(Clock::time_point now)
{
    // Outside awaitingStream every matrix updates sentBeforeOpen_, so this copy holds each
    // outlet's latest pixels, and any matrix at another address afterwards counts as a new set.
    sentAtRecovery_ = sentBeforeOpen_;
    recovered_ = false;
    phase_ = Phase::recovering;
    deadline_ = now + options_.streamDeadline;
    note("waiting for a new set, without a reopen");
}

// Lists every available device on each call, which is why awaitingCamera spaces these calls by
// listingEvery.
bool BoxDriver::cameraListed() const
{
    for (const auto& device : dai::DeviceBase::getAllAvailableDevices())
        if (device.getMxId() == setup_.camera.mxid())
            return true;
    return false;
}

void BoxDriver::mainTick(Clock::time_point now)
{
    // After the first failure the box is left alone on the main thread too.
    if (failure_)
        return;
    bang();
    const bool reopening = phase_ == Phase::awaitingCamera || phase_ == Phase::awaitingStream;
    // Sets stay off while the box is closed or reopening, but go on during a fault and while
    // recovering.
    if (!reopening && random_.chance(mainSetChance))
        attributeAction(random_);

    switch (phase_) {
    case Phase::streaming:
        if (windingDown_)
            break;
        if (random_.chance(faultChance)) {
            // corruptions_ is passed by reference, so each corrupt-frame episode moves the stream
            // and kind rotation on.
            episode_ = FaultEpisode::start(setup_.camera, random_, now, corruptions_);
            cameraAway_ = episode_->kind() == FaultKind::disconnect;
            tally_.add("faults injected", name(episode_->kind()));
            note(std::string("fault: ") + name(episode_->kind()) + ": " + episode_->description());
            phase_ = Phase::faulted;
        } else if (random_.chance(cycleChance)) {
            beginReopening(now, "close and open without a fault");
        }
        break;
    case Phase::faulted:
        // Extra reopenings only for faults that reopen anyway, and never while winding down.
        if (!windingDown_ && episode_->reopens() && random_.chance(faultCycleChance)) {
            close();
            open();
            tally_.add("reopenings", "during a fault (not checked)");
        }
        // Winding down ends a fault at once instead of waiting for its end time.
        if (windingDown_ || now >= episode_->ends())
            endFault(now);
        break;
    case Phase::recovering:
        if (recovered_) {
            tally_.add("faults survived", name(episode_->kind()));
            tally_.add("corrupt frames, streamed again without a reopen", episode_->corruption());
            episode_.reset();
            phase_ = Phase::streaming;
            note("streams again without a reopen");
        } else if (now > deadline_) {
            fail(fmt::format("it did not send a new matrix within {} s after {} (not reopened)",
                             options_.streamDeadline.count(), episode_->description()));
        }
        break;
    case Phase::awaitingCamera:
        if (now < nextAttempt_)
            break;
        nextAttempt_ = now + listingEvery;
        // First settings go back before the open, so the box opens with them. openedAt_ and
        // streamed_ are reset, so only matrices after a new "open 1" count.
        if (cameraListed()) {
            cameraAway_ = false;
            restoreFirstSettings();
            phase_ = Phase::awaitingStream;
            deadline_ = now + options_.streamDeadline;
            openedAt_ = 0;
            streamed_ = false;
            if (!open())
                nextAttempt_ = now + openAgainAfter;
        } else if (now > deadline_) {
            fail(fmt::format("its camera {} was not listed again within {} s after the fault", setup_.camera.mxid(),
                             options_.streamDeadline.count()));
        }
        break;
    case Phase::awaitingStream:
        // Sets resume only here, once the box streams again; a failure leaves them paused.
        if (streamed_) {
            tally_.add("reopenings", "checked: streamed again after " + cause_);
            if (episode_)
                tally_.add("faults survived", name(episode_->kind()));
            episode_.reset();
            phase_ = Phase::streaming;
            note("streams again");
            std::lock_guard lock(settingMutex_);
            settingPaused_ = false;
        } else if (now > deadline_) {
            fail(fmt::format("it did not send a matrix within {} s of its camera being listed again ({}) after {}",
                             options_.streamDeadline.count(), openedAt_ ? "it answered open 1" : "open never answered 1",
                             cause_));
        } else if (openedAt_ == 0 && now >= nextAttempt_) {
            if (!open())
                nextAttempt_ = now + openAgainAfter;
        }
        break;
    }
    // The phase text is rebuilt after each step, under the lock context takes.
    std::lock_guard lock(contextMutex_);
    phaseText_ = phaseName(phase_);
    if (episode_)
        phaseText_ += std::string(", fault ") + name(episode_->kind()) + ": " + episode_->description();
}

void BoxDriver::observe(const kxhost::Event& event)
{
    switch (event.kind) {
    case kxhost::EventKind::outlet:
        if (event.selector == "jit_matrix") {
            tally_.add("matrices sent", "from a bang on the " + event.thread + " thread");
            const void* pixels = event.matrix ? event.matrix->data : nullptr;
            // Only main-thread matrices count as recovery, as for a reopening.
            if (phase_ == Phase::recovering && event.thread == "main") {
                // As after a reopening: the frames sent last are alive while the box holds
                // them, so a new frame never has their address.
                const auto before = sentAtRecovery_.find(event.outlet);
                if (before == sentAtRecovery_.end() || before->second != pixels)
                    recovered_ = true;
            }
            // Before an "open 1", or in any other phase, pixels are just remembered. After it, a
            // main-thread matrix at a new address counts. E.g. outlet 0 sent address A before the
            // open: sending A again is the kept set and does not count, but a matrix at B, or any
            // matrix from an outlet with no record, does.
            if (phase_ != Phase::awaitingStream || openedAt_ == 0 || event.sequence < openedAt_) {
                sentBeforeOpen_[event.outlet] = pixels;
            } else if (event.thread == "main") {
                // The frames of the set sent before are alive while the box holds them, so a
                // new frame never has their address.
                const auto before = sentBeforeOpen_.find(event.outlet);
                if (before == sentBeforeOpen_.end() || before->second != pixels)
                    streamed_ = true;
            }
        }
        break;
    case kxhost::EventKind::post: {
        // Indexed by event.level; posts are tallied by level and by textKind of their text.
        static const char* const levels[] = {"post", "warning", "error", "obtrusive", "system"};
        const std::string line = std::string(levels[static_cast<int>(event.level)]) + ": " + textKind(event.text);
        tally_.add("refusals and other posts, by text", line);
        // These two texts are still tallied but left out of the trace.
        if (options_.trace && event.text != "Data unavailable for request\n" &&
            event.text != "kx.oriel is not open and initialized\n")
            out_ << "box " << setup_.index << ' ' << event.thread << " posted " << line << '\n';
        break;
    }
    case kxhost::EventKind::notify:
        tally_.add("notifications", event.message + " " + event.attribute);
        break;
    }
}

void BoxDriver::schedulerTick()
{
    // alive_ goes false in fail and finish, so scheduler ticks that start after either leave the
    // box alone. Sets here are not held back by phase, only by settingPaused_ inside
    // attributeAction.
    if (!alive_)
        return;
    bang();
    if (schedulerRandom_.chance(schedulerSetChance))
        attributeAction(schedulerRandom_);
}

void BoxDriver::finish()
{
    // Cleared first, so later scheduler ticks do not bang a box being closed and freed; with no
    // box made there is nothing to close.
    alive_ = false;
    if (!box_)
        return;
    close();
    Watchdog::Call call(watchdog_, setup_.index, "free", allowance());
    box_.free();
}

void BoxDriver::fail(const std::string& what)
{
    // The scheduler thread leaves the box alone from now on.
    alive_ = false;
    // Only the first failure's text is kept; every later one is still noted.
    if (!failure_)
        failure_ = "box " + std::to_string(setup_.index) + " (" + setup_.camera.mxid() + "): " + what;
    note("FAILED: " + what);
}

double BoxDriver::secondsSinceEpoch() const
{
    return std::chrono::duration<double>(Clock::now() - epoch_).count();
}

void BoxDriver::note(const std::string& what)
{
    // Seconds since the epoch with three decimals, then at most 400 characters of the note, e.g. "
    // 12.345 close".
    const std::string line = fmt::format("{:9.3f} {}", secondsSinceEpoch(), what.substr(0, 400));
    if (options_.trace)
        out_ << "box " << setup_.index << ' ' << kxhost::threadName() << ' ' << line << '\n';
    std::lock_guard lock(contextMutex_);
    recent_.push_back(line);
    while (recent_.size() > recentLines)
        recent_.pop_front();
}

std::string BoxDriver::context() const
{
    // Reads only what note and mainTick keep under this lock and never calls into the box, so it
    // can run while a call hangs.
    std::lock_guard lock(contextMutex_);
    std::string text = "  camera " + setup_.camera.mxid() + ", " + phaseText_ + "\n  recent actions (s since start):\n";
    for (const auto& line : recent_)
        text += "    " + line + '\n';
    return text;
}

const char* BoxDriver::phaseName(Phase phase)
{
    switch (phase) {
    case Phase::streaming:
        return "streaming";
    case Phase::faulted:
        return "streaming through a fault";
    case Phase::awaitingCamera:
        return "closed, waiting for its camera to be listed";
    case Phase::awaitingStream:
        return "reopened, waiting for matrices";
    case Phase::recovering:
        return "past corrupt frames, waiting for a new set without a reopen";
    }
    // Reached only by a value outside the enum's five names.
    return "?";
}

} // namespace kxsoak
