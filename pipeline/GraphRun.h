// A oneTBB flow graph run in a task arena of its own, from start() until one of its bodies
// fails or stop(). While it runs the graph holds one reserved wait, so that waiting for it,
// which a thread of the run's own does, returns only once the graph is cancelled.
//
// Bodies run their work through guarded (on the arena) or contained (on the thread that
// puts into a lightweight node). A failure makes the run dead, keeps the first cause
// (FailureLatch), cancels the graph, which abandons its queued work while bodies already
// running finish, and is posted once on the log.
//
// stop() makes the run dead, cancels the graph and returns once the bodies still running
// have ended, posting a failure nobody has posted yet; the owner of the graph's nodes calls
// it before they go. A run never started only reads dead.
#pragma once

#include "pipeline/FailureLatch.h"
#include "utility/Errors.h"

#include <oneapi/tbb/flow_graph.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <exception>
#include <memory>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <thread>
#include <utility>

namespace kx::Sensor {

template <class Log>
class GraphRun {
public:
    explicit GraphRun(Log& log) : log_(log) {}
    ~GraphRun() { stop(); }
    GraphRun(const GraphRun&) = delete;
    GraphRun& operator=(const GraphRun&) = delete;

    tbb::task_arena& arena() noexcept { return arena_; }
    tbb::flow::graph& graph() noexcept { return graph_; }
    bool dead() const noexcept { return latch_.dead(); }

    void start();
    void stop() noexcept;

    // Runs a body's work on the arena. A failure kills the run and leaves the body as an
    // error with the body's location.
    template <class Work>
    decltype(auto) guarded(Work&& work, const std::source_location& where = std::source_location::current());
    // Runs a body's work on the pushing thread. A failure kills the run without leaving the
    // body, which gives `fallback`; the caller then finds the run dead.
    template <class Work, class Result>
    Result contained(Work&& work, Result fallback,
                     const std::source_location& where = std::source_location::current()) noexcept;

    // Posts the failure unless it is out already, then throws "Internal error pipeline dead".
    [[noreturn]] void throwDead();

private:
    // Letting the reserved wait go cancels the graph's context first (abandoning every
    // queued task; bodies already running finish) and then releases the wait; it is the only
    // way the run cancels its graph.
    class ReservedWait {
    public:
        explicit ReservedWait(tbb::flow::graph& graph) : graph_(graph) { graph_.reserve_wait(); }
        ~ReservedWait()
        {
            graph_.cancel();
            graph_.release_wait();
        }
        ReservedWait(const ReservedWait&) = delete;
        ReservedWait& operator=(const ReservedWait&) = delete;

    private:
        tbb::flow::graph& graph_;
    };

    [[noreturn]] void raise(const std::exception& cause, const std::source_location& where);
    void failAt(const std::exception& cause, const std::source_location& where) noexcept;
    void fail(std::exception_ptr error) noexcept;
    void releaseWait() noexcept;
    // The waiter: waits for the graph until it is cancelled and posts a failure.
    void waitForGraph() noexcept;
    void report() noexcept
    {
        latch_.report([this](const utility::runtime_error_location& e) { log_.logException(e); });
    }

    Log& log_;
    tbb::task_arena arena_{tbb::task_arena::automatic, 1, tbb::task_arena::priority::normal};
    tbb::task_group_context context_{tbb::task_group_context::isolated};
    tbb::flow::graph graph_{context_};
    FailureLatch latch_;
    // Guards the reserved wait; never held while waiting for the graph or for a body.
    std::mutex waitMutex_;
    std::unique_ptr<ReservedWait> wait_;
    // Waits for the graph on a thread of its own, which joins the arena in the slot kept for
    // it: an arena task would hold a worker of the process-wide pool for the run's whole
    // life, and with as many open objects as workers the next one would get none.
    std::thread waiter_;
};

// Binds the graph to the run's arena (a reset re-attaches it to the arena that runs it)
// with its one reserved wait, and starts the waiter.
template <class Log>
void GraphRun<Log>::start()
{
    if (!arena_.is_active())
        arena_.initialize();
    arena_.execute([this] {
        graph_.reset();
        auto wait = std::make_unique<ReservedWait>(graph_);
        std::lock_guard guard(waitMutex_);
        wait_ = std::move(wait);
    });
    waiter_ = std::thread([this] { waitForGraph(); });
}

template <class Log>
void GraphRun<Log>::stop() noexcept
{
    latch_.close();
    releaseWait();
    if (!waiter_.joinable())
        return;
    waiter_.join();
    try {
        // Returns once the bodies still running have ended: a wait that ends in a failure
        // can return before them.
        graph_.wait_for_all();
    } catch (const utility::runtime_error_location&) {
        // A body that failed after the first failure, which is the one reported.
    } catch (const std::exception& e) {
        failAt(e, std::source_location::current());
    } catch (...) {
        failAt(std::runtime_error("unknown exception"), std::source_location::current());
    }
    report();
}

template <class Log>
void GraphRun<Log>::throwDead()
{
    report();
    throw std::runtime_error("Internal error pipeline dead");
}

template <class Log>
void GraphRun<Log>::waitForGraph() noexcept
{
    try {
        graph_.wait_for_all();
    } catch (const utility::runtime_error_location&) {
        // Raised by a body, which kept it.
    } catch (const std::exception& e) {
        fail(std::make_exception_ptr(
            utility::runtime_error_location("pipeline enqueue ", e, std::source_location::current())));
    } catch (...) {
        fail(std::make_exception_ptr(utility::runtime_error_location(
            "pipeline enqueue ", std::runtime_error("unknown exception"), std::source_location::current())));
    }
    report();
}

template <class Log>
template <class Work>
decltype(auto) GraphRun<Log>::guarded(Work&& work, const std::source_location& where)
{
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& e) {
        raise(e, where);
    } catch (...) {
        raise(std::runtime_error("unknown exception"), where);
    }
}

template <class Log>
template <class Work, class Result>
Result GraphRun<Log>::contained(Work&& work, Result fallback, const std::source_location& where) noexcept
{
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& e) {
        failAt(e, where);
    } catch (...) {
        failAt(std::runtime_error("unknown exception"), where);
    }
    return fallback;
}

template <class Log>
void GraphRun<Log>::raise(const std::exception& cause, const std::source_location& where)
{
    utility::runtime_error_location failure(cause, where);
    fail(std::make_exception_ptr(failure));
    throw failure;
}

template <class Log>
void GraphRun<Log>::failAt(const std::exception& cause, const std::source_location& where) noexcept
{
    try {
        fail(std::make_exception_ptr(utility::runtime_error_location(cause, where)));
    } catch (...) {
        fail(std::current_exception());
    }
}

template <class Log>
void GraphRun<Log>::fail(std::exception_ptr error) noexcept
{
    latch_.fail(std::move(error));
    releaseWait();
}

template <class Log>
void GraphRun<Log>::releaseWait() noexcept
{
    // Let go once the lock is: it is never held while the graph is cancelled.
    std::unique_ptr<ReservedWait> released;
    std::lock_guard guard(waitMutex_);
    released = std::move(wait_);
}

} // namespace kx::Sensor
