// Brings messages the host sends on the stream of its name into the graph.
#pragma once

#include <cstdint>
#include <string>

#include "depthai/pipeline/Node.hpp"

namespace dai {

struct XLinkInProperties {
    std::string streamName;
    std::uint32_t maxDataSize = 5 * 1024 * 1024;
    std::uint32_t numFrames = 8;
};

namespace node {

class XLinkIn : public Node {
public:
    using Properties = XLinkInProperties;

    XLinkIn(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : Node(pipeline, nodeId) {}
    const char* getName() const override { return "XLinkIn"; }

    void setStreamName(const std::string& name) { properties.streamName = name; }
    std::string getStreamName() const { return properties.streamName; }
    void setMaxDataSize(std::uint32_t bytes) { properties.maxDataSize = bytes; }
    void setNumFrames(std::uint32_t frames) { properties.numFrames = frames; }

    Properties properties;
    Output out{*this, "out"};
};

} // namespace node
} // namespace dai
