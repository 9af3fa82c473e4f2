// An open simulated device with its threads: the log thread from open on and, once a
// graph runs, one reader thread per output stream and (in real time) the producer.
// Closing stops the producer, closes every queue, joins the readers and the log thread
// and makes the device available again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DeviceClock.hpp"
#include "GraphRunner.hpp"
#include "ImuUpdateProgress.hpp"
#include "LogDispatcher.hpp"
#include "OutputStream.hpp"
#include "SimDevice.hpp"
#include "depthai/device/DataQueue.hpp"
#include "depthai/pipeline/Pipeline.hpp"

namespace dai {
class InputQueueState;
}

namespace daisim {

class Session : public std::enable_shared_from_this<Session> {
    struct Key {};

public:
    // Opens the device; throws the library's "not available" text when it cannot be.
    static std::shared_ptr<Session> open(std::shared_ptr<SimDevice> device);
    Session(Key, std::shared_ptr<SimDevice> device);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void close();
    // Closed, or cut off by a disconnect.
    bool isClosed() const;
    // The device drops off the bus: it leaves discovery (until `reappearAfter`, if given),
    // every output queue closes, each input queue at its next write, and the graph stops. Does not wait for the device's threads, so
    // any thread may call it; closing the device still joins them.
    void sever(std::optional<std::chrono::nanoseconds> reappearAfter);
    SimDevice& device() { return *device_; }
    // Throws when the device was closed.
    void requireOpen() const;

    // Checks and starts the graph (see GraphCheck); throws for a refused graph.
    void start(const dai::Pipeline& pipeline);
    bool running() const;
    // The running graph's XLinkOut and XLinkIn streams.
    std::pair<std::vector<std::string>, std::vector<std::string>> streamNames() const;
    // The queues of the running graph, closed ones included after a disconnect; none after
    // a close.
    std::shared_ptr<dai::DataOutputQueue> outputQueue(const std::string& name);
    std::shared_ptr<dai::DataInputQueue> inputQueue(const std::string& name);

    LogDispatcher& log() { return log_; }
    void postLog(dai::LogLevel level, const std::string& text, std::chrono::milliseconds delay,
                 const std::string& node = {});

    // The index of the tick the running graph makes next; nothing before a graph runs.
    std::optional<std::int64_t> nextTick() const;

    // The IMU firmware update (see ImuUpdateProgress): false when the device has no IMU or
    // refuses; a call while one runs leaves it running; without `force`, a sensor that has
    // the library's firmware already is left alone (true, and the status does not change).
    // Once the status reads finished at 100 percent the device has the library's IMU
    // firmware.
    bool startImuUpdate(bool force);
    // Finished and percentage; before any update, finished at 0.
    std::tuple<bool, unsigned> imuUpdateStatus();

    // Step mode: n ticks of the running graph and of a running IMU update.
    void step(int ticks);
    // Waits until the readers delivered what is due and the writers wrote what was sent.
    bool drain(std::chrono::milliseconds timeout);
    // Waits until the writers wrote what was sent.
    bool drainControls(std::chrono::milliseconds timeout);
    // Waits until the stream's writer holds a message and nothing else waits.
    bool waitControlWriting(const std::string& stream, std::chrono::milliseconds timeout);
    nlohmann::json stats() const;
    void injectSystemInformation(const dai::SystemInformation& information);

private:
    void produce();
    // Runs the next tick unless an armed disconnect comes first; false then.
    bool tickOnce(GraphRunner& runner);
    void stopProducer();
    void releaseDevice();

    std::shared_ptr<SimDevice> device_;
    const Mode mode_;
    const DeviceClock clock_;
    LogDispatcher log_;

    mutable std::mutex mutex_;
    bool closed_ = false;
    bool severed_ = false;
    bool released_ = false;
    std::shared_ptr<GraphRunner> runner_;
    std::optional<ImuUpdateProgress> imuUpdate_;
    ImuUpdateStatus imuUpdateResult_{true, 0};
    std::map<std::string, std::unique_ptr<OutputStream>> outputs_;
    std::map<std::string, std::shared_ptr<dai::InputQueueState>> inputStates_;
    std::map<std::string, std::shared_ptr<dai::DataInputQueue>> inputs_;

    std::mutex producerMutex_;
    std::condition_variable producerWake_;
    bool producerStopping_ = false;
    std::thread producer_;
};

} // namespace daisim
