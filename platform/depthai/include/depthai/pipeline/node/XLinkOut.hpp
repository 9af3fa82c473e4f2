// Sends what reaches its input to the host, as the stream of its name.
#pragma once

#include <string>

#include "depthai/pipeline/Node.hpp"

namespace dai {

struct XLinkOutProperties {
    std::string streamName;
    float maxFpsLimit = -1;
    bool metadataOnly = false;
};

namespace node {

class XLinkOut : public Node {
public:
    using Properties = XLinkOutProperties;

    XLinkOut(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : Node(pipeline, nodeId) {}
    const char* getName() const override { return "XLinkOut"; }

    void setStreamName(const std::string& name) { properties.streamName = name; }
    std::string getStreamName() const { return properties.streamName; }
    void setFpsLimit(float fps) { properties.maxFpsLimit = fps; }
    // Only the message's attributes (sizes, type, time stamps) travel, not its bytes.
    void setMetadataOnly(bool metadataOnly) { properties.metadataOnly = metadataOnly; }
    bool getMetadataOnly() const { return properties.metadataOnly; }

    Properties properties;
    Input input{*this, "in", {}, true, 8};
};

} // namespace node
} // namespace dai
