// Reports the device's memory, load and temperatures at a rate.
#pragma once

#include "depthai/pipeline/Node.hpp"

namespace dai {

struct SystemLoggerProperties {
    float rateHz = 1.0f;
};

namespace node {

class SystemLogger : public Node {
public:
    using Properties = SystemLoggerProperties;

    SystemLogger(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : Node(pipeline, nodeId) {}
    const char* getName() const override { return "SystemLogger"; }

    void setRate(float hz) { properties.rateHz = hz; }
    float getRate() const { return properties.rateHz; }

    Properties properties;
    Output out{*this, "out"};
};

} // namespace node
} // namespace dai
