// What one node of a running graph does on the device. The graph runner gives every node
// each tick of the device clock, passes on what nodes send along the graph's links, and
// hands them the controls the host sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "daisim/Faults.hpp"
#include "depthai/pipeline/datatype/ADatatype.hpp"

namespace daisim {

struct Tick {
    std::int64_t index = 0;
    std::chrono::nanoseconds deviceTime{0};
    // The device's faults as they stand at this tick.
    const Faults* faults = nullptr;
};

// Sends a message on one of the node's outputs.
using Send = std::function<void(const std::string& output, std::shared_ptr<dai::ADatatype> message)>;

class NodeRunner {
public:
    virtual ~NodeRunner() = default;
    // Before the first tick, on the thread that starts the graph: a camera renders its
    // stream configuration once, so the producer does not stall on its first frames.
    virtual void prepare() {}
    // When the graph starts, before its first tick, at its start time: a node that runs on
    // its own (a script) makes its first pass, in step mode too.
    virtual void begin(const Tick&, const Send&) {}
    virtual void tick(const Tick& tick, const Send& send) = 0;
    // The ticks up to `time` were left out (a producer that fell far behind): what would
    // have fallen due in them is never made, so the next tick does not make it in a burst.
    virtual void skipPast(std::chrono::nanoseconds) {}
    // A message from another node on one of this node's inputs, during `tick`.
    virtual void receive(const std::string& input, const std::shared_ptr<dai::ADatatype>& message, const Tick& tick,
                         const Send& send);
    // A control or configuration from the host, applied from the next frame on.
    virtual void control(const std::string& input, const dai::ADatatype& message);
    // The time between frames of a camera; zero for nodes that do not set the pace.
    virtual std::chrono::nanoseconds framePeriod() const { return std::chrono::nanoseconds(0); }
};

} // namespace daisim
