// Settings of the stereo depth engine, sent as its initial configuration or through an
// input queue. A plain copyable value.
#pragma once

#include <cstdint>

#include "depthai/pipeline/datatype/Buffer.hpp"

namespace dai {

// Each enumerator's value is the side of its kernel, and 0 is no filtering.
enum class MedianFilter : std::int32_t { MEDIAN_OFF = 0, KERNEL_3x3 = 3, KERNEL_5x5 = 5, KERNEL_7x7 = 7 };

// All defaults are in the member initialisers, so a default-constructed config is complete.
struct RawStereoDepthConfig {
    struct AlgorithmControl {
        // The frame the depth image is expressed in.
        enum class DepthAlign : std::int32_t { RECTIFIED_RIGHT, RECTIFIED_LEFT, CENTER };

        DepthAlign depthAlign = DepthAlign::RECTIFIED_RIGHT;
        // The left-right check starts enabled with threshold 10; extended and subpixel modes start
        // disabled.
        bool enableLeftRightCheck = true;
        bool enableExtended = false;
        bool enableSubpixel = false;
        std::int32_t leftRightCheckThreshold = 10;
    };
    struct CostMatching {
        // A uint8_t, so only 0..255 can be stored; the default is 245.
        std::uint8_t confidenceThreshold = 245;
    };
    struct PostProcessing {
        // Depths outside [minRange, maxRange] millimetres become 0.
        struct ThresholdFilter {
            std::int32_t minRange = 0;
            // The default range covers 0..65535.
            std::int32_t maxRange = 65535;
        };
        MedianFilter median = MedianFilter::KERNEL_5x5;
        ThresholdFilter thresholdFilter;
    };

    AlgorithmControl algorithmControl;
    CostMatching costMatching;
    PostProcessing postProcessing;
};

class StereoDepthConfig : public Buffer {
public:
    using MedianFilter = dai::MedianFilter;
    using AlgorithmControl = RawStereoDepthConfig::AlgorithmControl;

    // Each setter writes one field of raw_ and returns the config, so calls chain.
    StereoDepthConfig& setLeftRightCheck(bool enable) { raw_.algorithmControl.enableLeftRightCheck = enable; return *this; }
    StereoDepthConfig& setLeftRightCheckThreshold(int threshold)
    {
        raw_.algorithmControl.leftRightCheckThreshold = threshold;
        return *this;
    }
    StereoDepthConfig& setSubpixel(bool enable) { raw_.algorithmControl.enableSubpixel = enable; return *this; }
    StereoDepthConfig& setExtendedDisparity(bool enable) { raw_.algorithmControl.enableExtended = enable; return *this; }
    StereoDepthConfig& setDepthAlign(AlgorithmControl::DepthAlign align) { raw_.algorithmControl.depthAlign = align; return *this; }
    StereoDepthConfig& setConfidenceThreshold(int threshold)
    {
        // The cast keeps the low eight bits, so 300 is stored as 44 and -1 as 255.
        raw_.costMatching.confidenceThreshold = static_cast<std::uint8_t>(threshold);
        return *this;
    }
    StereoDepthConfig& setMedianFilter(MedianFilter filter) { raw_.postProcessing.median = filter; return *this; }

    // The getter widens the stored byte back to int, so after setConfidenceThreshold(300) it
    // returns 44.
    int getConfidenceThreshold() const { return raw_.costMatching.confidenceThreshold; }
    MedianFilter getMedianFilter() const { return raw_.postProcessing.median; }
    int getLeftRightCheckThreshold() const { return raw_.algorithmControl.leftRightCheckThreshold; }

    // Returns a copy; changing it does not change this config until it is passed back to set().
    RawStereoDepthConfig get() const { return raw_; }
    StereoDepthConfig& set(const RawStereoDepthConfig& raw) { raw_ = raw; return *this; }

private:
    RawStereoDepthConfig raw_;
};

} // namespace dai
