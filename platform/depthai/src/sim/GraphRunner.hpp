// A started graph on the simulated device: runs its nodes tick by tick (tick i at the
// device time start + i * period, the period of its fastest camera, else 30 Hz; start
// is when its nodes have prepared), carries
// what they send along the graph's links to other nodes and to the XLinkOut streams, and
// takes what the host sends on XLinkIn streams to the linked node.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "DeviceClock.hpp"
#include "NodeContext.hpp"
#include "NodeRunner.hpp"
#include "SimDevice.hpp"
#include "Transport.hpp"
#include "depthai/pipeline/Pipeline.hpp"
#include "depthai/pipeline/datatype/SystemInformation.hpp"

namespace daisim {

class GraphRunner {
public:
    // An `idle` graph (one the device found problems with) runs no nodes.
    GraphRunner(const dai::Pipeline& pipeline, SimDevice& device, Mode mode, const DeviceClock& clock, bool idle);

    // Names of the graph's XLinkOut and XLinkIn streams.
    std::vector<std::string> outputStreams() const;
    std::vector<std::string> inputStreams() const;
    // Where an output stream's messages go; set before the first tick.
    void attach(const std::string& stream, std::shared_ptr<Transport> transport);

    // The nodes' first pass at the start time, once the streams are attached; what it sends
    // is delivered without a tick, in step mode too.
    void begin();
    // Time between ticks of the device clock.
    std::chrono::nanoseconds tickPeriod() const { return period_; }
    // The index and device time of the next tick.
    std::int64_t nextTick() const;
    std::chrono::nanoseconds nextTickTime() const;
    // Leaves out the ticks before `index` (a producer that fell far behind).
    void skipTo(std::int64_t index);
    // Runs every node once at the next tick.
    void tick();
    // A control or stereo configuration written on an input stream by the queue's writer:
    // recorded in the control log with the index of the next tick, and handed to the linked
    // node when that tick starts. It never waits for a tick in progress, as a device's input
    // link takes a message while the device makes frames; but while a stall fault names the
    // stream the device reads nothing from it, and this waits until the stall is over or
    // `stop` is requested (then the message is not taken). Throws when a send fault is armed.
    void receive(const std::string& stream, const dai::ADatatype& message, std::stop_token stop);
    // One system report from every SystemLogger now; throws std::logic_error without one.
    void injectSystemInformation(const dai::SystemInformation& information);

private:
    struct Target {
        dai::Node::Id node;
        std::string input;
    };
    void makeRunners(const dai::Pipeline& pipeline);
    void route(dai::Node::Id node, const std::string& output, const std::shared_ptr<dai::ADatatype>& message,
               const Tick& tick);
    void deliver(const std::string& stream, const std::shared_ptr<dai::ADatatype>& message, const Tick& tick);
    Send sender(dai::Node::Id node, const Tick& tick);
    // True while a stall fault keeps the device from reading `stream` at the next tick.
    bool inputStalled(const std::string& stream) const;
    // Hands the controls received since the last tick to their nodes; under mutex_.
    void applyControls(const std::vector<std::pair<std::string, std::shared_ptr<const dai::ADatatype>>>& controls);

    SimDevice& device_;
    const Mode mode_;
    const DeviceClock& clock_;
    std::chrono::nanoseconds start_;
    std::chrono::nanoseconds period_;
    std::map<dai::Node::Id, std::unique_ptr<NodeContext>> contexts_;

    std::map<dai::Node::Id, std::string> outNodes_;                    // XLinkOut node -> stream
    std::set<std::string> metadataOnly_;                               // streams that carry no bytes
    std::map<std::string, std::vector<Target>> inStreams_;             // XLinkIn stream -> targets
    std::map<std::pair<dai::Node::Id, std::string>, std::vector<Target>> links_;
    // Shared, because a tick may still run while a callback closes the device.
    std::map<std::string, std::shared_ptr<Transport>> transports_;
    std::vector<std::pair<dai::Node::Id, std::unique_ptr<NodeRunner>>> runners_;
    std::map<dai::Node::Id, NodeRunner*> runnerOf_;
    std::vector<dai::Node::Id> systemLoggers_;

    // Held for a whole tick, and by whatever changes the nodes or the tick count.
    mutable std::mutex mutex_;
    // Held briefly: the controls waiting for the next tick, and the moment a tick takes them
    // and its index, so that a control logged with tick t is applied at tick t.
    std::mutex controlsMutex_;
    std::vector<std::pair<std::string, std::shared_ptr<const dai::ADatatype>>> controls_;
    // The next tick's index; changed under both locks, read under either.
    std::atomic<std::int64_t> ticks_{0};
    // Told at every tick, for the writers that wait out a stalled input.
    std::mutex tickedMutex_;
    std::condition_variable_any ticked_;
    std::map<std::string, std::int64_t> sent_;                         // messages per output stream
    std::map<std::string, std::chrono::nanoseconds> lastStamp_;        // per output stream
};

} // namespace daisim
