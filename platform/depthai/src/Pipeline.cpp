/*
 * Pipeline methods that read and write one PipelineState held through a shared pointer, so every
 * copy of a Pipeline sees the same nodes, connections, id counter and options. An unset chunk size
 * or OpenVINO version is answered with a default on read, while the required version passes the
 * unset state through.
 */
#include "depthai/pipeline/Pipeline.hpp"

#include "LibraryOptional.hpp"
#include "PipelineState.hpp"

namespace dai {

Pipeline::Pipeline() : state_(std::make_shared<PipelineState>()) {}

// Post-increment hands out 0, 1, 2 and so on; copies of one pipeline draw from the same counter.
Node::Id Pipeline::nextNodeId() { return state_->nextId++; }

void Pipeline::add(std::shared_ptr<Node> node) { state_->nodes.push_back(std::move(node)); }

// Returned by value, so the caller gets its own vector of the shared node pointers.
std::vector<std::shared_ptr<Node>> Pipeline::getAllNodes() const { return state_->nodes; }

std::vector<Node::Connection> Pipeline::getConnections() const { return state_->connections; }

void Pipeline::setXLinkChunkSize(int sizeBytes) { state_->xlinkChunkSize = sizeBytes; }

// The library's default chunk size when none was set.
int Pipeline::getXLinkChunkSize() const { return state_->xlinkChunkSize.value_or(64 * 1024); }

void Pipeline::setOpenVINOVersion(OpenVINO::Version version) { state_->openVinoVersion = version; }

OpenVINO::Version Pipeline::getOpenVINOVersion() const
{
    return state_->openVinoVersion.value_or(OpenVINO::DEFAULT_VERSION);
}

tl::optional<OpenVINO::Version> Pipeline::getRequiredOpenVINOVersion() const
{
    // Unlike getOpenVINOVersion, no default is filled in: an unset version reaches libraryOptional
    // as an empty std::optional.
    return libraryOptional(state_->openVinoVersion);
}

} // namespace dai
