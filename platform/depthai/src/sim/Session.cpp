/*
 * Runs one open simulated device. open acquires the device and links the session to it. start
 * checks the pipeline and builds a GraphRunner with an OutputStream per output stream and a
 * writer-backed queue per input stream; the graph is then ticked by a producer thread in real time
 * or by step() in step mode. mutex_ guards the flags, the runner and the queue maps, while
 * producerMutex_ guards only the producer's stop flag and its wake-up. close and sever both stop
 * the producer and release the device once; only close joins the producer and closes the queues,
 * so sever may run on the producer thread.
 */
#include "Session.hpp"

#include <algorithm>
#include <stdexcept>

#include "GraphCheck.hpp"
#include "GraphSnapshot.hpp"
#include "Preset.hpp"
#include "InputQueueState.hpp"
#include "OutputQueueState.hpp"
#include "QueueErrors.hpp"
#include "TimeScale.hpp"

namespace daisim {

namespace {
// Problems found while starting reach the log shortly after the start, as on a device.
constexpr std::chrono::milliseconds startupLogDelay{20};
// A producer further behind than this (a stopped process) skips the ticks it missed.
constexpr std::chrono::seconds maxLag{1};
} // namespace

std::shared_ptr<Session> Session::open(std::shared_ptr<SimDevice> device)
{
    // The openThrows fault fails before the acquire, so nothing needs releasing.
    if (auto text = device->faults().openThrows)
        throw std::runtime_error(*text);
    // If building or linking the session throws after this acquire, the catch releases the device
    // again.
    device->acquire(SimDevice::Use::Device);
    try {
        auto session = std::make_shared<Session>(Key{}, device);
        device->setSession(session);
        return session;
    } catch (...) {
        device->release();
        throw;
    }
}

Session::Session(Key, std::shared_ptr<SimDevice> device)
    : device_(std::move(device)), mode_(device_->spec().mode), clock_(device_->spec().bootTime)
{
}

Session::~Session() { close(); }

void Session::stopProducer()
{
    std::lock_guard lock(producerMutex_);
    // The flag is set under producerMutex_ so the producer cannot test it and then sleep past the
    // notify.
    producerStopping_ = true;
    producerWake_.notify_all();
}

void Session::releaseDevice()
{
    {
        std::lock_guard lock(mutex_);
        // released_ makes the release happen once when both sever and close run.
        if (released_)
            return;
        released_ = true;
    }
    device_->release();
}

void Session::close()
{
    std::map<std::string, std::unique_ptr<OutputStream>> outputs;
    std::map<std::string, std::shared_ptr<dai::InputQueueState>> inputs;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        // The library's close first takes its own callbacks off every output queue, whose
        // lock this thread holds while a callback runs.
        for (const auto& [name, stream] : outputs_)
            if (stream->callingBackHere())
                dai::fatalLibraryMisuse("Device closed from a callback of queue '" + name +
                                        "': the close removes callbacks under the lock that callback holds, "
                                        "so it would wait for ever");
        closed_ = true;
        // The library forgets its queues at close: asking for one by name fails from then on.
        outputs.swap(outputs_);
        // The queues are closed only after mutex_ is dropped, because an input writer calls
        // isClosed(), which takes that mutex.
        inputs.swap(inputStates_);
        inputs_.clear();
    }
    // The producer is stopped and joined before any queue closes, so no tick runs while they
    // close.
    stopProducer();
    // A producer that severed the device ends on its own; it never closes the device.
    if (producer_.joinable())
        producer_.join();
    for (auto& [name, state] : inputs)
        state->close();
    for (auto& [name, stream] : outputs)
        stream->close();
    log_.stop();
    // The device becomes available again only after this session's threads have ended.
    releaseDevice();
}

void Session::sever(std::optional<std::chrono::nanoseconds> reappearAfter)
{
    // The unplug happens even on a closed or already severed session; only the queue and producer
    // work is skipped then.
    device_->unplug(reappearAfter);
    {
        std::lock_guard lock(mutex_);
        if (closed_ || severed_)
            return;
        severed_ = true;
        // An input queue learns of it at its next write, as the library's writer does.
        for (auto& [name, stream] : outputs_)
            stream->sever();
    }
    // sever does not join the producer: tickOnce calls sever on the producer thread, which then
    // returns from produce.
    stopProducer();
    releaseDevice();
}

bool Session::isClosed() const
{
    std::lock_guard lock(mutex_);
    // A severed session counts as closed for requireOpen and for the input writers.
    return closed_ || severed_;
}

void Session::requireOpen() const
{
    if (isClosed())
        throw std::runtime_error("Device already closed or disconnected");
}

void Session::start(const dai::Pipeline& pipeline)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        throw std::runtime_error("Device already closed or disconnected");
    if (runner_)
        throw std::runtime_error("Pipeline is already running");
    const Faults faults = device_->faults();
    if (faults.startThrows)
        throw std::runtime_error(*faults.startThrows);
    const auto errors = checkGraph(pipeline, device_->preset(), faults);
    // The snapshot is stored even for a graph with errors.
    device_->setLastGraph(graphSnapshot(pipeline));

    // A graph the device found problems with runs nothing; the log says why.
    runner_ = std::make_shared<GraphRunner>(pipeline, *device_, mode_, clock_, !errors.empty());
    const auto transportClock = mode_ == Mode::RealTime ? std::optional<DeviceClock>(clock_) : std::nullopt;
    for (const auto& name : runner_->outputStreams()) {
        auto stream = std::make_unique<OutputStream>(name, transportClock);
        runner_->attach(name, stream->sharedTransport());
        outputs_.emplace(name, std::move(stream));
    }
    for (const auto& name : runner_->inputStreams()) {
        // The writer stops in close(), before the session goes.
        auto state = std::make_shared<dai::InputQueueState>(
            name, [this, runner = runner_](const std::string& stream, const dai::ADatatype& message,
                                           std::stop_token stop) {
                // A write after a sever or close throws the library's lost-write text and never
                // reaches the runner.
                if (isClosed())
                    throw std::runtime_error(dai::lostWriteText(stream));
                runner->receive(stream, message, stop);
            });
        inputs_.emplace(name, std::make_shared<dai::DataInputQueue>(state));
        inputStates_.emplace(name, std::move(state));
    }

    for (const auto& text : errors)
        log_.post({"", dai::LogLevel::ERR, {}, 0, 0, text}, std::chrono::steady_clock::now() + startupLogDelay);
    for (const auto& entry : faults.startupLogs)
        log_.post({"", entry.level, {}, 0, 0, entry.text}, std::chrono::steady_clock::now() + entry.at);

    // begin runs before the producer starts, so anything it sends comes before the first tick.
    runner_->begin();
    if (mode_ == Mode::RealTime)
        producer_ = std::thread([this] { produce(); });
}

bool Session::tickOnce(GraphRunner& runner)
{
    // The disconnect check is asked with the index of the tick about to run. A returned cut severs
    // the device instead of running that tick, and any reappear delay is scaled first.
    if (auto cut = device_->takeDisconnect(runner.nextTick())) {
        std::optional<std::chrono::nanoseconds> after;
        if (cut->reappearAfter)
            after = scaled(*cut->reappearAfter);
        sever(after);
        return false;
    }
    runner.tick();
    return true;
}

void Session::produce()
{
    std::unique_lock lock(producerMutex_);
    // producerHold delays the first tick by hold past its due time; a stop during the hold ends
    // the producer without a tick.
    if (const auto hold = device_->faults().producerHold;
        hold && producerWake_.wait_until(lock, clock_.host(runner_->nextTickTime() + *hold),
                                         [&] { return producerStopping_; }))
        return;
    // A device streams from the moment its producer runs: ticks that fell due while the
    // session was still setting up (a loaded machine) are not made in a burst, which would
    // fill the new queues before their owner could give them options.
    if (const auto late = clock_.now() - runner_->nextTickTime(); runner_->nextTick() == 0 && late > late.zero())
        runner_->skipTo(late / runner_->tickPeriod());
    while (!producerStopping_) {
        const auto behind = clock_.now() - runner_->nextTickTime();
        if (behind > maxLag)
            runner_->skipTo(runner_->nextTick() + behind / runner_->tickPeriod());
        // The wait returns true only on a stop, which ends the producer before another tick.
        if (producerWake_.wait_until(lock, clock_.host(runner_->nextTickTime()), [&] { return producerStopping_; }))
            return;
        // The tick runs without producerMutex_ because tickOnce may call sever, whose stopProducer
        // takes that mutex.
        lock.unlock();
        const bool connected = tickOnce(*runner_);
        lock.lock();
        if (!connected)
            return;
    }
}

bool Session::running() const
{
    std::lock_guard lock(mutex_);
    return runner_ != nullptr && !closed_ && !severed_;
}

std::pair<std::vector<std::string>, std::vector<std::string>> Session::streamNames() const
{
    std::lock_guard lock(mutex_);
    if (!runner_)
        return {};
    return {runner_->outputStreams(), runner_->inputStreams()};
}

std::shared_ptr<dai::DataOutputQueue> Session::outputQueue(const std::string& name)
{
    std::lock_guard lock(mutex_);
    auto found = outputs_.find(name);
    // After close outputs_ is empty, so every name throws; after a sever the closed streams are
    // still found.
    if (found == outputs_.end())
        throw std::runtime_error(dai::unknownQueueText(name));
    return found->second->queue();
}

std::shared_ptr<dai::DataInputQueue> Session::inputQueue(const std::string& name)
{
    std::lock_guard lock(mutex_);
    auto found = inputs_.find(name);
    if (found == inputs_.end())
        throw std::runtime_error(dai::unknownQueueText(name));
    return found->second;
}

void Session::postLog(dai::LogLevel level, const std::string& text, std::chrono::milliseconds delay,
                      const std::string& node)
{
    requireOpen();
    const auto now = clock_.now();
    dai::LogMessage message;
    message.nodeIdName = node;
    message.level = level;
    message.time.sec = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // Device time splits into whole seconds and the rest in nanoseconds: 12.345 s gives sec 12 and
    // nsec 345000000.
    message.time.nsec = (now - std::chrono::seconds(message.time.sec)).count();
    message.payload = text;
    log_.post(std::move(message), std::chrono::steady_clock::now() + delay);
}

bool Session::startImuUpdate(bool force)
{
    requireOpen();
    // A device with no IMU, or the refusal fault, returns false before anything changes.
    if (device_->preset().imu.empty() || device_->faults().imuUpdateRefused)
        return false;
    if (!force && device_->imuFirmware() == embeddedImuFirmwareVersion())
        return true;
    std::lock_guard lock(mutex_);
    // A running update is kept, so a second start neither restarts it nor resets its progress.
    if (!imuUpdate_)
        imuUpdate_.emplace(mode_, clock_.now());
    return true;
}

std::tuple<bool, unsigned> Session::imuUpdateStatus()
{
    requireOpen();
    const Faults faults = device_->faults();
    std::lock_guard lock(mutex_);
    if (imuUpdate_) {
        // The result is kept after the progress is dropped, so later calls repeat the last
        // finished result.
        imuUpdateResult_ = imuUpdate_->status(clock_.now(), faults);
        if (imuUpdateResult_.finished) {
            imuUpdate_.reset();
            // At 100 percent the device takes the embedded firmware. With verifyMismatch it keeps
            // its old version, so a later start without force still updates.
            if (imuUpdateResult_.percent == 100)
                device_->finishImuUpdate(faults.verifyMismatch ? device_->imuFirmware()
                                                               : embeddedImuFirmwareVersion());
        }
    }
    return {imuUpdateResult_.finished, imuUpdateResult_.percent};
}

std::optional<std::int64_t> Session::nextTick() const
{
    std::lock_guard lock(mutex_);
    if (!runner_)
        return std::nullopt;
    return runner_->nextTick();
}

void Session::step(int ticks)
{
    std::shared_ptr<GraphRunner> runner;
    {
        std::lock_guard lock(mutex_);
        if (mode_ != Mode::Step)
            throw std::logic_error("Simulated device " + device_->mxid() + " is not in step mode");
        // An IMU update advances even when no graph runs, but not after a close or sever.
        if (imuUpdate_ && !closed_ && !severed_)
            imuUpdate_->advance(ticks);
        if ((!runner_ && !imuUpdate_) || closed_)
            throw std::logic_error("Simulated device " + device_->mxid() + " runs no graph");
        // Severed, or running only an IMU update: the call returns without ticking.
        if (severed_ || !runner_)
            return;
        // The runner is copied out so the ticks run without mutex_, which sever inside tickOnce
        // takes.
        runner = runner_;
    }
    for (int i = 0; i < ticks; ++i)
        if (!tickOnce(*runner))
            return;
}

void Session::injectSystemInformation(const dai::SystemInformation& information)
{
    std::shared_ptr<GraphRunner> runner;
    {
        std::lock_guard lock(mutex_);
        if (!runner_ || closed_ || severed_)
            throw std::logic_error("Simulated device " + device_->mxid() + " runs no graph");
        runner = runner_;
    }
    runner->injectSystemInformation(information);
}

bool Session::drain(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The transports are shared: a close meanwhile destroys the streams, not what this waits on.
    std::vector<std::shared_ptr<Transport>> transports;
    {
        std::lock_guard lock(mutex_);
        for (auto& [name, stream] : outputs_)
            transports.push_back(stream->sharedTransport());
    }
    // Every transport waits against the one shared deadline, not a fresh timeout each.
    for (const auto& transport : transports)
        if (!transport->waitIdle(deadline))
            return false;
    // The remaining time is clamped at zero and truncated to milliseconds, so 2.7 ms left gives
    // the controls 2 ms.
    return drainControls(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
}

bool Session::drainControls(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::shared_ptr<dai::InputQueueState>> inputs;
    {
        std::lock_guard lock(mutex_);
        // The states are copied out so the waits run without mutex_.
        for (auto& [name, state] : inputStates_)
            inputs.push_back(state);
    }
    for (const auto& input : inputs)
        if (!input->waitIdle(deadline))
            return false;
    return true;
}

bool Session::waitControlWriting(const std::string& stream, std::chrono::milliseconds timeout)
{
    std::shared_ptr<dai::InputQueueState> input;
    {
        std::lock_guard lock(mutex_);
        const auto found = inputStates_.find(stream);
        // Unlike the queue lookups, this throws invalid_argument, also after close, which empties
        // inputStates_.
        if (found == inputStates_.end())
            throw std::invalid_argument("The running graph has no input stream " + stream);
        input = found->second;
    }
    return input->waitWriting(std::chrono::steady_clock::now() + timeout);
}

nlohmann::json Session::stats() const
{
    // Two streams at 5 delivered 1 dropped and 3 delivered 0 dropped total 8 and 1; after close
    // every count is 0.
    std::lock_guard lock(mutex_);
    std::uint64_t delivered = 0;
    std::uint64_t dropped = 0;
    nlohmann::json streams = nlohmann::json::object();
    for (const auto& [name, stream] : outputs_) {
        const auto d = stream->transport().deliveredCount();
        const auto x = stream->transport().droppedCount();
        streams[name] = {{"delivered", d}, {"dropped", x}};
        delivered += d;
        dropped += x;
    }
    return {{"delivered", delivered}, {"dropped", dropped}, {"streams", std::move(streams)}};
}

} // namespace daisim
