/*
 * Times each call into a box against a limit, on a thread of its own. A Call registers through
 * begin when built and removes itself through end when destroyed. begin, end, longest and the
 * watching loop all share calls_ and longest_ under one mutex. Every 50 ms the loop scans the
 * calls in flight, and the first one found over its limit goes to hang, which ends the process.
 */
#include "tools/kxsoak/Watchdog.h"

#include "platform/max/Threads.h"

#include <cstdlib>
#include <set>

#include <unistd.h>

namespace kxsoak {
namespace {

// How often the watching thread wakes, so a hang is noticed up to about this much after its limit
// runs out.
constexpr auto every = std::chrono::milliseconds(50);

std::chrono::milliseconds since(Watchdog::Clock::time_point start, Watchdog::Clock::time_point now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
}

} // namespace

// thread_ is the last member declared, so the watching thread starts only after the mutex, the
// maps and the other fields exist.
Watchdog::Watchdog(std::chrono::milliseconds limit, std::ostream& out, std::function<std::string(int)> context,
                   bool stacks)
    : limit_(limit), out_(out), context_(std::move(context)), stacks_(stacks), thread_([this] { watch(); })
{
}

Watchdog::~Watchdog()
{
    {
        // Set under the mutex so the loop's predicate cannot miss it between its check and its
        // wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
}

Watchdog::Call::Call(Watchdog& watchdog, int box, std::string what, std::chrono::milliseconds allowance)
    : watchdog_(watchdog), id_(watchdog.begin(box, std::move(what), allowance))
{
}

Watchdog::Call::~Call() { watchdog_.end(id_); }

std::uint64_t Watchdog::begin(int box, std::string what, std::chrono::milliseconds allowance)
{
    // The call's own limit is the common one plus its allowance: with a 1000 ms limit and a 500 ms
    // allowance it may run 1500 ms.
    InFlight call{box, std::move(what), kxhost::threadName(), Clock::now(), limit_ + allowance};
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_++;
    calls_.emplace(id, std::move(call));
    return id;
}

void Watchdog::end(std::uint64_t id)
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    auto found = calls_.find(id);
    if (found == calls_.end())
        return;
    const auto took = since(found->second.since, now);
    const InFlight& call = found->second;
    // The kind is the text before the first space, or the whole text when there is none, so "set
    // @colormap 1" counts under "set". An equal time replaces the earlier record.
    Longest& longest = longest_[call.what.substr(0, call.what.find(' '))];
    if (took >= longest.took) {
        longest.took = took;
        longest.where = "box " + std::to_string(call.box) + " on the " + call.thread + " thread: " +
                        call.what.substr(0, 120) +
                        (call.limit > limit_ ? " (allowed " + std::to_string(call.limit.count()) + " ms)" : "");
    }
    calls_.erase(found);
}

std::map<std::string, Watchdog::Longest> Watchdog::longest() const
{
    std::lock_guard lock(mutex_);
    return longest_;
}

void Watchdog::watch()
{
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true only once stopping_ is set; a timeout gives false and
    // runs one scan.
    while (!stop_.wait_for(lock, every, [this] { return stopping_; })) {
        const auto now = Clock::now();
        for (const auto& [id, call] : calls_)
            if (now - call.since > call.limit)
                hang(call, now);
    }
}

// Under the watchdog's mutex: no call can start or end while the report is written.
void Watchdog::hang(const InFlight& call, Clock::time_point now)
{
    out_ << "\nkxsoak: HANG: box " << call.box << ' ' << call.what << " on the " << call.thread
         << " thread has not returned after " << since(call.since, now).count() << " ms (limit "
         << call.limit.count() << " ms)\n";
    // Each box appears once, whether it belongs to the hung call or to another running call.
    std::set<int> boxes{call.box};
    for (const auto& [id, other] : calls_) {
        if (&other == &call)
            continue;
        out_ << "kxsoak: also running: box " << other.box << ' ' << other.what << " on the " << other.thread
             << " thread for " << since(other.since, now).count() << " ms\n";
        boxes.insert(other.box);
    }
    for (int box : boxes)
        out_ << "kxsoak: context of box " << box << ":\n" << context_(box);
    out_.flush();
    if (stacks_) {
        const std::string command = "gdb -p " + std::to_string(getpid()) +
                                    " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' 2>&1";
        if (std::system(command.c_str()) != 0)
            out_ << "kxsoak: gdb could not print the stacks\n";
    }
    std::_Exit(3);
}

} // namespace kxsoak
