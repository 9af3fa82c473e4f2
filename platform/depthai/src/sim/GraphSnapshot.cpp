/*
 * Turns a pipeline into JSON with one object per node and one per connection. Each node object
 * carries its id and type name, its type-specific properties and, for cameras and stereo, its
 * initial control or configuration. It also lists the node's inputs with their queue size and
 * blocking flag. Enumerations are written as integers, and node types without a branch get empty
 * properties and inputs. Graph-wide XLink chunk size and OpenVINO version are added at the top
 * level.
 */
#include "GraphSnapshot.hpp"

#include <cstring>

#include "ControlJson.hpp"
#include "depthai/pipeline/node/ColorCamera.hpp"
#include "depthai/pipeline/node/IMU.hpp"
#include "depthai/pipeline/node/MonoCamera.hpp"
#include "depthai/pipeline/node/Script.hpp"
#include "depthai/pipeline/node/StereoDepth.hpp"
#include "depthai/pipeline/node/Sync.hpp"
#include "depthai/pipeline/node/SystemLogger.hpp"
#include "depthai/pipeline/node/XLinkIn.hpp"
#include "depthai/pipeline/node/XLinkOut.hpp"

namespace daisim {
namespace {

using nlohmann::json;

void addInput(json& inputs, const dai::Node::Input& input)
{
    // Inputs are keyed by name, so a repeated name keeps only the last entry.
    inputs[input.getName()] = {{"queueSize", input.getQueueSize()}, {"blocking", input.getBlocking()}};
}

// A mesh as the floats it holds (little-endian bytes, as loaded).
json meshFloats(const std::vector<std::uint8_t>& bytes)
{
    json floats = json::array();
    // Reads 4 bytes at a time in host byte order, and drops 1 to 3 trailing bytes. For example, 10
    // bytes give 2 floats, while meshLeftBytes and meshRightBytes still record the full sizes.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float value;
        std::memcpy(&value, bytes.data() + i, sizeof value);
        floats.push_back(value);
    }
    return floats;
}

template <class T>
json optionalPair(const std::optional<T>& first, const std::optional<T>& second)
{
    // Null unless both values are set; a width alone, for example, gives null.
    return first && second ? json::array({*first, *second}) : json(nullptr);
}

json describeNode(const dai::Node& node)
{
    json j = {{"id", node.id}, {"type", node.getName()}};
    json inputs = json::object();
    // Node types not matched below keep this empty object.
    json& p = j["properties"] = json::object();
    if (const auto* n = dynamic_cast<const dai::node::ColorCamera*>(&node)) {
        const auto& q = n->properties;
        // The ISP scale records only the horizontal numerator and denominator; videoSize is
        // written as [width, height].
        p = {{"boardSocket", static_cast<int>(q.boardSocket)},
             {"camera", q.cameraName},
             {"resolution", static_cast<int>(q.resolution)},
             {"fps", q.fps},
             {"ispScale", {q.ispScale.horizNumerator, q.ispScale.horizDenominator}},
             {"videoSize", {q.videoWidth, q.videoHeight}},
             {"sensorCrop", optionalPair(q.sensorCropX, q.sensorCropY)}};
        j["initialControl"] = describe(n->initialControl);
        addInput(inputs, n->inputControl);
    } else if (const auto* n = dynamic_cast<const dai::node::MonoCamera*>(&node)) {
        const auto& q = n->properties;
        p = {{"boardSocket", static_cast<int>(q.boardSocket)},
             {"camera", q.cameraName},
             {"resolution", static_cast<int>(q.resolution)},
             {"fps", q.fps}};
        j["initialControl"] = describe(n->initialControl);
        addInput(inputs, n->inputControl);
    } else if (const auto* n = dynamic_cast<const dai::node::StereoDepth*>(&node)) {
        const auto& q = n->properties;
        p = {{"depthAlignCamera", static_cast<int>(q.depthAlignCamera)},
             {"outputSize", optionalPair(q.outputWidth, q.outputHeight)},
             {"outputKeepAspectRatio", q.outKeepAspectRatio},
             {"rectifyEdgeFillColor", q.rectifyEdgeFillColor},
             {"meshStep", optionalPair(q.meshStepWidth, q.meshStepHeight)},
             {"meshLeftBytes", q.meshLeft.size()},
             {"meshRightBytes", q.meshRight.size()},
             {"meshLeft", meshFloats(q.meshLeft)},
             {"meshRight", meshFloats(q.meshRight)}};
        j["initialConfig"] = describe(n->initialConfig);
        addInput(inputs, n->left);
        addInput(inputs, n->right);
        addInput(inputs, n->inputConfig);
    } else if (const auto* n = dynamic_cast<const dai::node::Sync*>(&node)) {
        p = {{"syncThresholdNs", n->properties.syncThresholdNs}, {"syncAttempts", n->properties.syncAttempts}};
        // Sync and Script inputs come from their inputs maps, which hold whatever inputs the node
        // defines.
        for (const auto& [name, input] : n->inputs)
            addInput(inputs, input);
    } else if (const auto* n = dynamic_cast<const dai::node::XLinkOut*>(&node)) {
        p = {{"streamName", n->properties.streamName},
             {"maxFpsLimit", n->properties.maxFpsLimit},
             {"metadataOnly", n->properties.metadataOnly}};
        addInput(inputs, n->input);
    } else if (const auto* n = dynamic_cast<const dai::node::XLinkIn*>(&node)) {
        // An XLinkIn reports no inputs, only its stream name.
        p = {{"streamName", n->properties.streamName}};
    } else if (const auto* n = dynamic_cast<const dai::node::IMU*>(&node)) {
        json sensors = json::array();
        // Each IMU sensor is written with its id as an integer and its report rate.
        for (const auto& s : n->properties.imuSensors)
            sensors.push_back({{"sensor", static_cast<int>(s.sensorId)}, {"rate", s.reportRate}});
        p = {{"sensors", sensors},
             {"batchReportThreshold", n->properties.batchReportThreshold},
             {"maxBatchReports", n->properties.maxBatchReports}};
    } else if (const auto* n = dynamic_cast<const dai::node::SystemLogger*>(&node)) {
        p = {{"rateHz", n->properties.rateHz}};
    } else if (const auto* n = dynamic_cast<const dai::node::Script*>(&node)) {
        p = {{"scriptName", n->properties.scriptName}, {"script", n->properties.scriptText}};
        for (const auto& [name, input] : n->inputs)
            addInput(inputs, input);
    }
    j["inputs"] = std::move(inputs);
    return j;
}

} // namespace

nlohmann::json graphSnapshot(const dai::Pipeline& pipeline)
{
    json nodes = json::array();
    for (const auto& node : pipeline.getAllNodes())
        nodes.push_back(describeNode(*node));
    json links = json::array();
    for (const auto& c : pipeline.getConnections())
        links.push_back({{"outputId", c.outputId},
                         {"outputName", c.outputName},
                         {"inputId", c.inputId},
                         {"inputName", c.inputName}});
    // Connections keep the order getConnections returns, with node ids naming both ends.
    return {{"nodes", std::move(nodes)},
            {"connections", std::move(links)},
            {"xlinkChunkSize", pipeline.getXLinkChunkSize()},
            {"openVinoVersion", static_cast<int>(pipeline.getOpenVINOVersion())}};
}

} // namespace daisim
