// The graph that every copy of one dai::Pipeline shares.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "depthai/openvino/OpenVINO.hpp"
#include "depthai/pipeline/Node.hpp"

namespace dai {

class PipelineState {
public:
    std::vector<std::shared_ptr<Node>> nodes;
    std::vector<Node::Connection> connections;
    Node::Id nextId = 0;
    std::optional<int> xlinkChunkSize;
    std::optional<OpenVINO::Version> openVinoVersion;
};

} // namespace dai
