// A started graph on the simulated device: runs its nodes tick by tick, carries what
// they send along the graph's links to the XLinkOut streams, and takes what the host
// sends on XLinkIn streams to the linked node.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceClock.hpp"
#include "NodeRunner.hpp"
#include "SimDevice.hpp"
#include "Transport.hpp"
#include "depthai/pipeline/Pipeline.hpp"

namespace daisim {

class GraphRunner {
public:
    GraphRunner(const dai::Pipeline& pipeline, SimDevice& device, Mode mode, const DeviceClock& clock);

    // Names of the graph's XLinkOut and XLinkIn streams.
    std::vector<std::string> outputStreams() const;
    std::vector<std::string> inputStreams() const;
    // Where an output stream's messages go; set before the first tick.
    void attach(const std::string& stream, std::shared_ptr<Transport> transport);

    // Time between ticks of the device clock.
    std::chrono::nanoseconds tickPeriod() const { return period_; }
    // Runs every node once at the next tick: the device clock in real time, one period
    // after the last tick in step mode.
    void tick();
    // A control or stereo configuration sent on an input stream: recorded in the control
    // log and handed to the linked node. Throws when a send fault is armed.
    void receive(const std::string& stream, const dai::ADatatype& message);

private:
    struct Target {
        dai::Node::Id node;
        std::string input;
    };
    void route(dai::Node::Id node, const std::string& output, const std::shared_ptr<dai::ADatatype>& message);

    SimDevice& device_;
    const Mode mode_;
    const DeviceClock& clock_;
    std::chrono::nanoseconds period_;
    std::chrono::nanoseconds stepStart_;

    std::map<dai::Node::Id, std::string> outNodes_;                    // XLinkOut node -> stream
    std::map<std::string, std::vector<Target>> inStreams_;             // XLinkIn stream -> targets
    std::map<std::pair<dai::Node::Id, std::string>, std::vector<dai::Node::Id>> links_;
    // Shared, because a tick may still run while a callback closes the device.
    std::map<std::string, std::shared_ptr<Transport>> transports_;
    std::vector<std::pair<dai::Node::Id, std::unique_ptr<NodeRunner>>> runners_;

    std::mutex mutex_;
    std::int64_t ticks_ = 0;
};

} // namespace daisim
