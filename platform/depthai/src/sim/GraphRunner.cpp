#include "GraphRunner.hpp"

#include <stdexcept>

#include "ControlJson.hpp"
#include "ProbeScript.hpp"
#include "ScriptRunner.hpp"
#include "depthai/pipeline/datatype/CameraControl.hpp"
#include "depthai/pipeline/datatype/StereoDepthConfig.hpp"
#include "depthai/pipeline/node/Script.hpp"
#include "depthai/pipeline/node/XLinkIn.hpp"
#include "depthai/pipeline/node/XLinkOut.hpp"

namespace daisim {

namespace {
// Without cameras the device still keeps a 30 Hz heartbeat.
constexpr std::chrono::nanoseconds defaultPeriod{1000000000 / 30};
} // namespace

GraphRunner::GraphRunner(const dai::Pipeline& pipeline, SimDevice& device, Mode mode, const DeviceClock& clock)
    : device_(device), mode_(mode), clock_(clock), period_(defaultPeriod), stepStart_(clock.now())
{
    const Faults faults = device.faults();
    std::map<dai::Node::Id, std::string> inNodes;
    for (const auto& node : pipeline.getAllNodes()) {
        if (const auto* out = dynamic_cast<const dai::node::XLinkOut*>(node.get()))
            outNodes_[out->id] = out->properties.streamName;
        else if (const auto* in = dynamic_cast<const dai::node::XLinkIn*>(node.get()))
            inNodes[in->id] = in->properties.streamName;
        else if (const auto* script = dynamic_cast<const dai::node::Script*>(node.get())) {
            if (auto probe = parseProbeScript(script->properties.scriptText))
                runners_.emplace_back(script->id, std::make_unique<ScriptRunner>(std::move(*probe), faults, clock_));
        }
    }
    for (const auto& [id, stream] : inNodes)
        inStreams_[stream];
    for (const auto& link : pipeline.getConnections()) {
        if (auto in = inNodes.find(link.outputId); in != inNodes.end())
            inStreams_[in->second].push_back({link.inputId, link.inputName});
        else
            links_[{link.outputId, link.outputName}].push_back(link.inputId);
    }
}

std::vector<std::string> GraphRunner::outputStreams() const
{
    std::vector<std::string> names;
    for (const auto& [id, stream] : outNodes_)
        names.push_back(stream);
    return names;
}

std::vector<std::string> GraphRunner::inputStreams() const
{
    std::vector<std::string> names;
    for (const auto& [stream, targets] : inStreams_)
        names.push_back(stream);
    return names;
}

void GraphRunner::attach(const std::string& stream, std::shared_ptr<Transport> transport)
{
    transports_[stream] = std::move(transport);
}

void GraphRunner::tick()
{
    std::lock_guard lock(mutex_);
    Tick tick;
    tick.index = ticks_++;
    tick.deviceTime = mode_ == Mode::Step ? stepStart_ + tick.index * period_ : clock_.now();
    for (auto& [id, runner] : runners_) {
        const dai::Node::Id node = id;
        runner->tick(tick, [&](const std::string& output, std::shared_ptr<dai::ADatatype> message) {
            route(node, output, message);
        });
    }
}

void GraphRunner::route(dai::Node::Id node, const std::string& output, const std::shared_ptr<dai::ADatatype>& message)
{
    auto found = links_.find({node, output});
    if (found == links_.end())
        return;
    for (dai::Node::Id target : found->second)
        if (auto out = outNodes_.find(target); out != outNodes_.end())
            if (auto transport = transports_.find(out->second); transport != transports_.end())
                transport->second->push(message);
}

void GraphRunner::receive(const std::string& stream, const dai::ADatatype& message)
{
    nlohmann::json fields;
    const char* type = nullptr;
    if (const auto* control = dynamic_cast<const dai::CameraControl*>(&message)) {
        fields = describe(*control);
        type = "CameraControl";
    } else if (const auto* config = dynamic_cast<const dai::StereoDepthConfig*>(&message)) {
        fields = describe(*config);
        type = "StereoDepthConfig";
    } else {
        throw std::invalid_argument("Stream " + stream + " takes camera controls and stereo configurations only");
    }
    const int sent = device_.countSend(stream);
    if (const auto fault = device_.faults().controlSendThrows; fault && fault->stream == stream && sent > fault->after)
        throw std::runtime_error(fault->text);
    std::lock_guard lock(mutex_);
    device_.appendControl({{"stream", stream}, {"tick", ticks_}, {"type", type}, {"fields", std::move(fields)}});
}

} // namespace daisim
