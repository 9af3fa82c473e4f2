// Groups messages of its inputs whose device times lie within a threshold.
#pragma once

#include <chrono>
#include <cstdint>

#include "depthai/pipeline/Node.hpp"

namespace dai {

struct SyncProperties {
    std::int64_t syncThresholdNs = 10000000;
    // -1: only groups within the threshold are sent, however many attempts that takes.
    std::int32_t syncAttempts = -1;
};

namespace node {

class Sync : public Node {
public:
    using Properties = SyncProperties;

    Sync(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : Node(pipeline, nodeId) {}
    const char* getName() const override { return "Sync"; }

    void setSyncThreshold(std::chrono::nanoseconds threshold) { properties.syncThresholdNs = threshold.count(); }
    std::chrono::nanoseconds getSyncThreshold() const { return std::chrono::nanoseconds(properties.syncThresholdNs); }
    void setSyncAttempts(int attempts) { properties.syncAttempts = attempts; }
    int getSyncAttempts() const { return properties.syncAttempts; }

    Properties properties;
    InputMap inputs{*this, "inputs", false, 2};
    Output out{*this, "out"};
};

} // namespace node
} // namespace dai
