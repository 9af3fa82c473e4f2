// What one node of a running graph does on the device. The graph runner gives every node
// the device time of each tick and passes on what nodes send.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "depthai/pipeline/datatype/ADatatype.hpp"

namespace daisim {

struct Tick {
    std::int64_t index = 0;
    std::chrono::nanoseconds deviceTime{0};
};

// Sends a message on one of the node's outputs.
using Send = std::function<void(const std::string& output, std::shared_ptr<dai::ADatatype> message)>;

class NodeRunner {
public:
    virtual ~NodeRunner() = default;
    virtual void tick(const Tick& tick, const Send& send) = 0;
};

} // namespace daisim
