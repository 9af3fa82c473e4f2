// The frame value that carries every image through the system: pixels, the object that
// owns their memory, and the frame's pixel format, stream, frame-set key and time.
#pragma once

#include "media/AnyVisitors.h"
#include "media/FourCC.h"
#include "media/FrameType.h"
#include "media/SequenceNumber.h"
#include "media/SizeBase.h"

#include <opencv2/core.hpp>

#include <any>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <utility>

namespace kx::media {

class Transcoder;

// What a payload visitor reads from a source object: a view of its pixels (no copy) and
// the frame's format, stream, key and time.
using FrameFields = std::tuple<cv::Mat, FourCC, FrameType, SequenceNumber, std::chrono::microseconds>;

// The registry through which frames are built over device frames and inference tensors.
using FrameVisitors = utility::AnyVisitors<FrameFields>;

} // namespace kx::media

// Lives in the image library's namespace beside cv::UMat, but is this system's own type.
namespace cv {

// A value: copies share pixels and payload. Every operation returns a new frame and says
// which metadata the result carries; only reshape and crop share pixels with this frame.
class UMatmeta {
public:
    // Declared before the image and the view, so that destruction releases those first:
    // the payload owns the memory they point at.
    std::any payload;
    UMat image;
    Mat sourceView;
    kx::media::FourCC format;
    kx::media::FrameType frameType;
    kx::media::SequenceNumber sequence;
    std::chrono::microseconds time{0};

    UMatmeta() = default;
    // Contents undefined; metadata at defaults.
    UMatmeta(Size size, int type, UMatUsageFlags usage = USAGE_DEFAULT);
    UMatmeta(Size size, int type, const Scalar& value, UMatUsageFlags usage = USAGE_DEFAULT);

    // A frame over a source object (a device frame or an inference tensor) without copying
    // its pixels: the registered visitor of the source's type supplies the view and the
    // metadata, and the source lives as long as any copy of the frame.
    template <class T>
    explicit UMatmeta(std::shared_ptr<T> source) : payload(std::move(source))
    {
        adoptPayload();
    }

    UMatmeta(const UMatmeta&) = default;
    // Leaves the source with format NONE, frame type 0 and sequence 0; the time is copied.
    UMatmeta(UMatmeta&&) noexcept = default;
    UMatmeta& operator=(const UMatmeta& other);
    UMatmeta& operator=(UMatmeta&& other) noexcept;
    ~UMatmeta() = default;

    kx::media::FourCC fourcc() const { return format; }

    // Channel and layout operations.

    // The same pixels seen with another channel count (rows unchanged); format NONE, frame
    // type 0. It keeps the payload, since it shares the payload's memory.
    UMatmeta reshape(int channels) const;
    // As cv::flip; a UYVY frame mirrored about the vertical axis keeps chroma before luma.
    // Any other format that is not packed (NV12, JPEG, planar tensors...) throws
    // std::domain_error "flip of unpacked fourcc not supported".
    UMatmeta flip(int flipCode) const;
    // `fill` everywhere, this image where the mask is non-zero; for UYVY only the luma is
    // masked and the chroma is kept everywhere.
    UMatmeta copyTo(InputArray mask, const Scalar& fill) const;
    // As many channels as pairs (from, to) of the same depth; format NONE, frame type 0.
    UMatmeta mixChannels(std::initializer_list<std::pair<int, int>> pairs) const;
    // A copy of `base` whose channel `to` is this frame's channel `from`; no metadata.
    UMatmeta setChannel(std::pair<int, int> fromTo, const UMatmeta& base) const;
    // Element depth changed as cv::UMat::convertTo; format NONE, frame type 0.
    UMatmeta convertTo(int depth, double scale, double shift = 0) const;

    // Pixel-format conversion through the transcoder's table and decoder, then an
    // element-depth change; the result has the target format and this frame's type,
    // sequence and time.
    UMatmeta convert(const kx::media::Transcoder& transcoder, kx::media::FourCC target, int depth = -1,
                     bool normalise = false) const;

    // Geometry and arithmetic: results carry this frame's metadata, no payload.
    UMatmeta resize(kx::media::SizeBase<int> size) const;
    // A view of the region (no copy); keeps the payload for the memory it shares.
    UMatmeta crop(const Rect& region) const;
    // Fill-crop (pad false) or letterbox (pad true) into the target size.
    UMatmeta cropCenterResize(kx::media::SizeBase<int> size, bool pad) const;
    // Clockwise by 0, 90, 180 or 270 degrees.
    UMatmeta rotate(int angle) const;
    UMatmeta multiply(InputArray scalar, double scale) const;
    UMatmeta divide(InputArray scalar, double scale) const;
    UMatmeta add(const Scalar& value) const;
    UMatmeta subtract(const Scalar& value) const;

    // A new frame around `pixels` with this frame's format, frame type, sequence and time.
    UMatmeta withImage(UMat pixels) const;
    // A new frame around `pixels` with format NONE and frame type 0, this frame's sequence
    // and time.
    UMatmeta unformatted(UMat pixels) const;

private:
    void adoptPayload();
};

} // namespace cv
