// An image message: size, pixel layout, category and the pixel bytes.
#pragma once

#include <cstdint>

#include "depthai/pipeline/datatype/Buffer.hpp"

namespace dai {

struct RawImgFrame {
    // The enumerators have no explicit values, so each one's number is its position from 0.
    // Inserting or reordering entries changes the numbers of those after it.
    enum class Type {
        YUV422i,
        YUV444p,
        YUV420p,
        YUV422p,
        YUV400p,
        RGBA8888,
        RGB161616,
        RGB888p,
        BGR888p,
        RGB888i,
        BGR888i,
        LUT2,
        LUT4,
        LUT16,
        RAW16,
        RAW14,
        RAW12,
        RAW10,
        RAW8,
        PACK10,
        PACK12,
        YUV444i,
        NV12,
        NV21,
        BITSTREAM,
        HDR,
        RGBF16F16F16p,
        BGRF16F16F16p,
        RGBF16F16F16i,
        BGRF16F16F16i,
        GRAY8,
        GRAYF16,
        // The default type of a new ImgFrame.
        NONE,
    };
};

// Frame attributes live in the private members below. The setters return the frame so that calls
// chain, and the getters read the stored values back unchanged.
class ImgFrame : public Buffer {
public:
    using Type = RawImgFrame::Type;

    unsigned getWidth() const { return width_; }
    unsigned getHeight() const { return height_; }
    Type getType() const { return type_; }
    unsigned getCategory() const { return category_; }
    unsigned getInstanceNum() const { return instanceNum_; }

    ImgFrame& setWidth(unsigned width) { width_ = width; return *this; }
    ImgFrame& setHeight(unsigned height) { height_ = height; return *this; }
    // Same effect as setWidth followed by setHeight.
    ImgFrame& setSize(unsigned width, unsigned height) { width_ = width; height_ = height; return *this; }
    ImgFrame& setType(Type type) { type_ = type; return *this; }
    ImgFrame& setCategory(unsigned category) { category_ = category; return *this; }
    ImgFrame& setInstanceNum(unsigned instance) { instanceNum_ = instance; return *this; }
    // The message's setters, returning the frame so that calls chain on it.
    ImgFrame& setTimestamp(TimePoint time) { Buffer::setTimestamp(time); return *this; }
    // Forwards to Buffer and returns this frame, so the call can chain.
    ImgFrame& setTimestampDevice(TimePoint time) { Buffer::setTimestampDevice(time); return *this; }
    // The sequence number is taken as int64_t and passed on to Buffer.
    ImgFrame& setSequenceNum(std::int64_t number) { Buffer::setSequenceNum(number); return *this; }

private:
    // Every attribute is 0, or NONE for the type, until its setter runs.
    unsigned width_ = 0;
    unsigned height_ = 0;
    Type type_ = Type::NONE;
    unsigned category_ = 0;
    unsigned instanceNum_ = 0;
};

} // namespace dai
