// A mono camera: sensor mode, frame rate and controls.
#pragma once

#include <cstdint>
#include <string>

#include "depthai/common/CameraBoardSocket.hpp"
#include "depthai/pipeline/Node.hpp"
#include "depthai/pipeline/datatype/CameraControl.hpp"

namespace dai {

// Defaults: socket AUTO, no camera name, THE_720_P at 30 fps.
struct MonoCameraProperties {
    enum class SensorResolution : std::int32_t { THE_720_P, THE_800_P, THE_400_P, THE_480_P, THE_1200_P };

    CameraBoardSocket boardSocket = CameraBoardSocket::AUTO;
    std::string cameraName;
    SensorResolution resolution = SensorResolution::THE_720_P;
    float fps = 30.0f;
};

namespace node {

// Like ColorCamera but with a single output. The setters only write properties, and initialControl
// with inputControl carry the camera controls.
class MonoCamera : public Node {
public:
    using Properties = MonoCameraProperties;

    MonoCamera(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : Node(pipeline, nodeId) {}
    const char* getName() const override { return "MonoCamera"; }

    void setBoardSocket(CameraBoardSocket socket) { properties.boardSocket = socket; }
    // The name is taken by value and moved into properties.
    void setCamera(std::string name) { properties.cameraName = std::move(name); }
    void setResolution(Properties::SensorResolution resolution) { properties.resolution = resolution; }
    void setFps(float fps) { properties.fps = fps; }
    float getFps() const { return properties.fps; }

    Properties properties;
    CameraControl initialControl;
    Input inputControl{*this, "inputControl", {}, true, 8};
    Output out{*this, "out"};
};

} // namespace node
} // namespace dai
