// A device graph under construction: nodes made by create<T>() and the links between
// them. Copies share one graph; a default-constructed pipeline is a new, empty graph.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "depthai-shared/common/optional.hpp"
#include "depthai/openvino/OpenVINO.hpp"
#include "depthai/pipeline/Node.hpp"

namespace dai {

class Pipeline {
public:
    Pipeline();

    template <class N>
    std::shared_ptr<N> create()
    {
        auto node = std::make_shared<N>(state_, nextNodeId());
        add(node);
        return node;
    }

    std::vector<std::shared_ptr<Node>> getAllNodes() const;
    std::vector<Node::Connection> getConnections() const;

    void setXLinkChunkSize(int sizeBytes);
    int getXLinkChunkSize() const;
    void setOpenVINOVersion(OpenVINO::Version version);
    // The version this graph runs with: the one asked for, else the library default.
    OpenVINO::Version getOpenVINOVersion() const;
    tl::optional<OpenVINO::Version> getRequiredOpenVINOVersion() const;

    // The shared graph; the same object for every copy of this pipeline.
    const std::shared_ptr<PipelineState>& state() const { return state_; }

private:
    Node::Id nextNodeId();
    void add(std::shared_ptr<Node> node);

    std::shared_ptr<PipelineState> state_;
};

} // namespace dai
