/*
 * Each node keeps a weak pointer to its pipeline's shared state. Output::link records a connection
 * there only when both nodes' pipelines are still alive and are the same one. InputMap and
 * OutputMap create a port the first time a name is looked up, with the map's group and default
 * options.
 */
#include "depthai/pipeline/Node.hpp"

#include <stdexcept>

#include "PipelineState.hpp"

namespace dai {

Node::Node(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : id(nodeId), pipeline_(pipeline) {}

Node::Input::Input(Node& parent, std::string name, std::string group, bool blocking, int queueSize)
    : parent_(&parent), name_(std::move(name)), group_(std::move(group)), blocking_(blocking), queueSize_(queueSize)
{
}

Node::Output::Output(Node& parent, std::string name, std::string group)
    : parent_(&parent), name_(std::move(name)), group_(std::move(group))
{
}

void Node::Output::link(const Input& input)
{
    auto graph = parent_->pipeline_.lock();
    // A pipeline that no longer exists throws the same invalid_argument as two different
    // pipelines.
    if (!graph || graph != input.getParent().pipeline_.lock())
        throw std::invalid_argument("Cannot link nodes that belong to different pipelines");
    // Linking the same pair twice adds a second, identical connection.
    graph->connections.push_back(
        {parent_->id, name_, group_, input.getParent().id, input.getName(), input.getGroup()});
}

Node::InputMap::InputMap(Node& parent, std::string group, bool blocking, int queueSize)
    : parent_(&parent), group_(std::move(group)), blocking_(blocking), queueSize_(queueSize)
{
}

Node::Input& Node::InputMap::operator[](const std::string& name)
{
    auto found = find(name);
    if (found == end())
        found = emplace(name, Input(*parent_, name, group_, blocking_, queueSize_)).first;
    return found->second;
}

Node::OutputMap::OutputMap(Node& parent, std::string group) : parent_(&parent), group_(std::move(group)) {}

Node::Output& Node::OutputMap::operator[](const std::string& name)
{
    auto found = find(name);
    if (found == end())
        found = emplace(name, Output(*parent_, name, group_)).first;
    return found->second;
}

} // namespace dai
