// The colour camera: sensor mode, frame rate, ISP scaling, video crop and controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "depthai/common/CameraBoardSocket.hpp"
#include "depthai/pipeline/Node.hpp"
#include "depthai/pipeline/datatype/CameraControl.hpp"

namespace dai {

// Defaults: socket AUTO, no camera name, THE_1080_P at 30 fps, no ISP scale, no video size, and a
// crop that is left unset.
struct ColorCameraProperties {
    enum class SensorResolution : std::int32_t {
        THE_1080_P,
        THE_4_K,
        THE_12_MP,
        THE_13_MP,
        THE_720_P,
        THE_800_P,
        THE_1200_P,
        THE_5_MP,
        THE_4000X3000,
        THE_5312X6000,
        THE_48_MP,
        THE_1440X1080,
        THE_1352X1012,
        THE_2024X1520,
    };
    struct IspScale {
        // Both numbers are 0 until setIspScale stores one numerator and denominator pair.
        std::int32_t horizNumerator = 0;
        std::int32_t horizDenominator = 0;
    };

    CameraBoardSocket boardSocket = CameraBoardSocket::AUTO;
    std::string cameraName;
    SensorResolution resolution = SensorResolution::THE_1080_P;
    float fps = 30.0f;
    IspScale ispScale;
    // The video size stays -1 by -1 until setVideoSize.
    std::int32_t videoWidth = -1;
    std::int32_t videoHeight = -1;
    // Top-left corner of the sensor crop as fractions of the ISP output; unset is centred.
    std::optional<float> sensorCropX;
    // Set together by setSensorCrop, so x and y are either both present or both empty.
    std::optional<float> sensorCropY;
};

namespace node {

// Each setter only writes properties and stores its arguments unchecked. initialControl is the
// camera control the node starts with, and inputControl accepts further CameraControl messages.
class ColorCamera : public Node {
public:
    using Properties = ColorCameraProperties;

    ColorCamera(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : Node(pipeline, nodeId) {}
    const char* getName() const override { return "ColorCamera"; }

    void setBoardSocket(CameraBoardSocket socket) { properties.boardSocket = socket; }
    // The name is taken by value and moved into properties.
    void setCamera(std::string name) { properties.cameraName = std::move(name); }
    void setResolution(Properties::SensorResolution resolution) { properties.resolution = resolution; }
    void setFps(float fps) { properties.fps = fps; }
    float getFps() const { return properties.fps; }
    // Stores the two numbers as one ratio; only the horizontal fields exist to hold it.
    void setIspScale(int numerator, int denominator) { properties.ispScale = {numerator, denominator}; }
    void setVideoSize(int width, int height)
    {
        properties.videoWidth = width;
        properties.videoHeight = height;
    }
    // No member shown resets the crop to unset once it has been given.
    void setSensorCrop(float x, float y)
    {
        properties.sensorCropX = x;
        properties.sensorCropY = y;
    }

    Properties properties;
    CameraControl initialControl;
    Input inputControl{*this, "inputControl", {}, true, 8};
    Output video{*this, "video"};
    Output isp{*this, "isp"};
    Output preview{*this, "preview"};
};

} // namespace node
} // namespace dai
