// The stereo depth engine: two mono inputs, depth out, its alignment, output size,
// rectification mesh and initial configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "depthai/common/CameraBoardSocket.hpp"
#include "depthai/pipeline/Node.hpp"
#include "depthai/pipeline/datatype/StereoDepthConfig.hpp"

namespace dai {

struct StereoDepthProperties {
    using DepthAlign = RawStereoDepthConfig::AlgorithmControl::DepthAlign;

    // Set by setDepthAlign(CameraBoardSocket): depth in that camera's frame.
    CameraBoardSocket depthAlignCamera = CameraBoardSocket::AUTO;
    // Output width and height are empty until setOutputSize, which sets both.
    std::optional<std::int32_t> outputWidth;
    std::optional<std::int32_t> outputHeight;
    bool outKeepAspectRatio = true;
    // Stays -1 until setRectifyEdgeFillColor.
    std::int32_t rectifyEdgeFillColor = -1;
    // Unset until setMeshStep, which writes both.
    std::optional<std::int32_t> meshStepWidth;
    std::optional<std::int32_t> meshStepHeight;
    // Both meshes are empty until loadMeshData, which copies the caller's byte vectors.
    std::vector<std::uint8_t> meshLeft;
    std::vector<std::uint8_t> meshRight;
};

namespace node {

// Algorithm settings go into initialConfig, a StereoDepthConfig. Output size, mesh and alignment
// camera go into properties. The two stay separate, and no setter copies from one to the other.
class StereoDepth : public Node {
public:
    using Properties = StereoDepthProperties;

    StereoDepth(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : Node(pipeline, nodeId) {}
    const char* getName() const override { return "StereoDepth"; }

    // Writes the alignment into initialConfig and clears any camera chosen by the other overload.
    // Calling this overload after setDepthAlign(socket) sets depthAlignCamera back to AUTO.
    void setDepthAlign(Properties::DepthAlign align)
    {
        initialConfig.setDepthAlign(align);
        properties.depthAlignCamera = CameraBoardSocket::AUTO;
    }
    // Leaves initialConfig's DepthAlign as it was, which is RECTIFIED_RIGHT by default, so both
    // kinds of alignment can be present at once.
    void setDepthAlign(CameraBoardSocket camera) { properties.depthAlignCamera = camera; }
    // These three forward to initialConfig and do not touch properties.
    void setSubpixel(bool enable) { initialConfig.setSubpixel(enable); }
    void setLeftRightCheck(bool enable) { initialConfig.setLeftRightCheck(enable); }
    void setExtendedDisparity(bool enable) { initialConfig.setExtendedDisparity(enable); }
    void setOutputSize(int width, int height)
    {
        properties.outputWidth = width;
        properties.outputHeight = height;
    }
    void setOutputKeepAspectRatio(bool keep) { properties.outKeepAspectRatio = keep; }
    void setRectifyEdgeFillColor(int color) { properties.rectifyEdgeFillColor = color; }
    void setMeshStep(int width, int height)
    {
        properties.meshStepWidth = width;
        properties.meshStepHeight = height;
    }
    // The rectification mesh of each camera, as little-endian 32-bit floats (y, x pairs).
    void loadMeshData(const std::vector<std::uint8_t>& dataLeft, const std::vector<std::uint8_t>& dataRight)
    {
        properties.meshLeft = dataLeft;
        properties.meshRight = dataRight;
    }

    Properties properties;
    StereoDepthConfig initialConfig;
    // Receives StereoDepthConfig messages after the node has started from initialConfig.
    Input inputConfig{*this, "inputConfig", {}, false, 4};
    // The two mono image inputs.
    Input left{*this, "left", {}, false, 8};
    Input right{*this, "right", {}, false, 8};
    Output depth{*this, "depth"};
    Output disparity{*this, "disparity"};
    Output rectifiedLeft{*this, "rectifiedLeft"};
    Output rectifiedRight{*this, "rectifiedRight"};
};

} // namespace node
} // namespace dai
