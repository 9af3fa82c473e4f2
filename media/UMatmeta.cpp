#include "media/UMatmeta.h"

#include "media/ImageAllocation.h"
#include "media/RowStripes.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace cv {

using kx::media::allocateLike;

UMatmeta::UMatmeta(Size size, int type, UMatUsageFlags usage) : image(size, type, usage) {}

UMatmeta::UMatmeta(Size size, int type, const Scalar& value, UMatUsageFlags usage)
    : image(size, type, value, usage)
{
}

UMatmeta& UMatmeta::operator=(const UMatmeta& other)
{
    // Pixels before payload: the old image may point into the old payload's memory.
    image = other.image;
    sourceView = other.sourceView;
    payload = other.payload;
    format = other.format;
    frameType = other.frameType;
    sequence = other.sequence;
    time = other.time;
    return *this;
}

UMatmeta& UMatmeta::operator=(UMatmeta&& other) noexcept
{
    if (this == &other)
        return *this;
    image = std::move(other.image);
    sourceView = std::move(other.sourceView);
    payload = std::move(other.payload);
    format = std::move(other.format);
    frameType = std::move(other.frameType);
    sequence = std::move(other.sequence);
    time = other.time; // the source keeps its time
    return *this;
}

void UMatmeta::adoptPayload()
{
    auto [view, fourcc, type, key, when] = kx::media::FrameVisitors::visit(payload);
    sourceView = std::move(view);
    format = std::move(fourcc);
    frameType = std::move(type);
    sequence = std::move(key);
    time = when;
    // Read-write mapping of the foreign memory: the image shares it, nothing is copied. A
    // source without elements may have no memory, which would map to an image of no shape
    // and type: the image takes the view's sizes and type then.
    if (sourceView.data == nullptr && sourceView.dims > 0 && sourceView.total() == 0)
        image = UMat(sourceView.dims, sourceView.size.p, sourceView.type());
    else
        image = sourceView.getUMat(ACCESS_RW);
}

UMatmeta UMatmeta::withImage(UMat pixels) const
{
    UMatmeta result;
    result.image = std::move(pixels);
    result.format = format;
    result.frameType = frameType;
    result.sequence = sequence;
    result.time = time;
    return result;
}

UMatmeta UMatmeta::unformatted(UMat pixels) const
{
    UMatmeta result;
    result.image = std::move(pixels);
    result.sequence = sequence;
    result.time = time;
    return result;
}

UMatmeta UMatmeta::reshape(int channels) const
{
    UMatmeta result = unformatted(image.reshape(channels));
    result.payload = payload;
    return result;
}

namespace {

UMat flipped(const UMat& image, int flipCode)
{
    UMat result = allocateLike(image);
    cv::flip(image, result, flipCode);
    return result;
}

} // namespace

UMatmeta UMatmeta::flip(int flipCode) const
{
    if (format == kx::media::fourcc::uyvy) {
        if (flipCode == 0)
            return withImage(flipped(image, flipCode));
        // One element per macro-pixel U Y0 V Y1, so a mirror moves whole pairs; then the
        // two luma samples change places.
        const UMatmeta mirrored =
            unformatted(flipped(image.reshape(4), flipCode)).mixChannels({{0, 0}, {1, 3}, {2, 2}, {3, 1}});
        return withImage(mirrored.image.reshape(2));
    }
    // Mirrored, the planes of a planar picture or the bytes of an encoded one are no longer
    // a picture: refused as the other geometry refuses them.
    if (!kx::media::isPacked(format))
        throw std::domain_error("flip of unpacked fourcc not supported");
    return withImage(flipped(image, flipCode));
}

UMatmeta UMatmeta::copyTo(InputArray mask, const Scalar& fill) const
{
    if (format == kx::media::fourcc::uyvy) {
        // Mask the luma (channel 1) only; chroma outside the mask keeps its values.
        UMat luma;
        extractChannel(image, luma, 1);
        const UMatmeta masked = unformatted(std::move(luma)).copyTo(mask, Scalar::all(0));
        return withImage(masked.setChannel({0, 1}, *this).image);
    }
    UMat result = allocateLike(image);
    result.setTo(fill);
    image.copyTo(result, mask);
    return withImage(std::move(result));
}

UMatmeta UMatmeta::mixChannels(std::initializer_list<std::pair<int, int>> pairs) const
{
    if (pairs.size() == 0 || pairs.size() > 4)
        throw std::invalid_argument("mixChannels takes one to four channel pairs");
    std::array<int, 8> fromTo{};
    std::array<bool, 4> written{};
    std::size_t n = 0;
    for (const auto& [from, to] : pairs) {
        fromTo[2 * n] = from;
        fromTo[2 * n + 1] = to;
        if (to >= 0 && to < 4)
            written[static_cast<std::size_t>(to)] = true;
        ++n;
    }
    UMat mixed = allocateLike(image, CV_MAKETYPE(image.depth(), static_cast<int>(n)));
    // cv::mixChannels writes only the channels named as targets; zero the rest once.
    if (!std::all_of(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(n),
                     [](bool w) { return w; }))
        mixed.setTo(Scalar::all(0));
    cv::mixChannels(image, mixed, fromTo.data(), n);
    return unformatted(std::move(mixed));
}

UMatmeta UMatmeta::setChannel(std::pair<int, int> fromTo, const UMatmeta& base) const
{
    UMat combined = allocateLike(base.image);
    base.image.copyTo(combined);
    const std::array<int, 2> pair{fromTo.first, fromTo.second};
    cv::mixChannels(image, combined, pair.data(), 1);
    UMatmeta result;
    result.image = std::move(combined);
    return result;
}

UMatmeta UMatmeta::convertTo(int depth, double scale, double shift) const
{
    UMat converted;
    kx::media::convertRows(image, converted, depth, scale, shift);
    return unformatted(std::move(converted));
}

} // namespace cv
