// The geometric and arithmetic operations of cv::UMatmeta that prepare images for neural
// networks.
#include "media/ImageGeometry.h"
#include "media/UMatmeta.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <stdexcept>

namespace cv {

namespace {

// Throws std::invalid_argument naming the operation when either side is zero or negative; both
// callers check before they allocate.
void requirePositive(kx::media::SizeBase<int> size, const char* operation)
{
    if (size.width <= 0 || size.height <= 0)
        throw std::invalid_argument(fmt::format("{} target size {}x{} must be positive", operation, size.width,
                                                size.height));
}

} // namespace

UMatmeta UMatmeta::resize(kx::media::SizeBase<int> size) const
{
    if (!kx::media::isPacked(format))
        throw std::domain_error("resize unpacked fourcc not supported");
    requirePositive(size, "resize");
    // Allocated with the source's usage flags and exactly the size and type that cv::resize
    // writes, so the result keeps that usage instead of getting a fresh default buffer.
    UMat resized(size, image.type(), image.usageFlags);
    cv::resize(image, resized, size, 0, 0, INTER_LINEAR);
    return withImage(std::move(resized));
}

UMatmeta UMatmeta::crop(const Rect& region) const
{
    if (!kx::media::isPacked(format))
        throw std::domain_error("crop of unpacked fourcc not supported");
    // Said in the picture's terms rather than as the image library's failed assertion.
    if (region.x < 0 || region.y < 0 || region.width < 0 || region.height < 0 ||
        std::int64_t{region.x} + region.width > image.cols || std::int64_t{region.y} + region.height > image.rows)
        throw std::out_of_range(fmt::format("crop {}x{} at ({}, {}) lies outside the {}x{} picture", region.width,
                                            region.height, region.x, region.y, image.cols, image.rows));
    // UMat(image, region) is a view, so no pixels are copied; the bounds test above widens to 64
    // bits so that x + width cannot overflow int.
    UMatmeta cropped = withImage(UMat(image, region));
    // The view shares this frame's pixels, so it keeps their owner alive too.
    cropped.payload = payload;
    return cropped;
}

UMatmeta UMatmeta::cropCenterResize(kx::media::SizeBase<int> size, bool pad) const
{
    // An empty image comes back unchanged, before any format or size check.
    if (image.empty())
        return *this;
    if (!kx::media::isPacked(format))
        throw std::runtime_error(fmt::format("unsupported cropCenterResize({})", format));
    requirePositive(size, "cropCenterResize");
    // Without padding the crop is only a view, so one resampling happens: 640x480 to 224x224 cuts
    // 479x479 at (81, 1), then resizes that.
    if (!pad)
        return crop(kx::media::fillCropRect(image.size(), size)).resize(size);
    // One resampling pass, straight into the region of the zero-filled result.
    UMat boxed(size, image.type(), Scalar::all(0), image.usageFlags);
    const Rect region = kx::media::letterboxRect(image.size(), size);
    // inside views boxed and already has region's size and type, so cv::resize writes into boxed
    // rather than reallocating; the area outside region keeps its zeros.
    UMat inside(boxed, region);
    cv::resize(image, inside, region.size(), 0, 0, INTER_LINEAR);
    return withImage(std::move(boxed));
}

UMatmeta UMatmeta::rotate(int angle) const
{
    if (!kx::media::isPacked(format))
        throw std::domain_error("rotate of unpacked fourcc not supported");
    int code = 0;
    Size size = image.size();
    switch (angle) {
    // Angle 0 returns this frame with no copy; 90 and 270 swap the sides, so 640x480 becomes
    // 480x640.
    case 0: return *this;
    case 90: code = ROTATE_90_CLOCKWISE; size = {size.height, size.width}; break;
    case 180: code = ROTATE_180; break;
    case 270: code = ROTATE_90_COUNTERCLOCKWISE; size = {size.height, size.width}; break;
    default: throw std::invalid_argument("rotate angle must be 0, 90, 180, or 270");
    }
    UMat turned(size, image.type(), image.usageFlags);
    cv::rotate(image, turned, code);
    return withImage(std::move(turned));
}

UMatmeta UMatmeta::multiply(InputArray scalar, double scale) const
{
    UMat product(image.usageFlags);
    // Passing the source's depth keeps the element type, so 8-bit results saturate: 200 times 2
    // gives 255.
    cv::multiply(image, scalar, product, scale, image.depth());
    return withImage(std::move(product));
}

UMatmeta UMatmeta::divide(InputArray scalar, double scale) const
{
    UMat quotient(image.usageFlags);
    cv::divide(image, scalar, quotient, scale, image.depth());
    return withImage(std::move(quotient));
}

UMatmeta UMatmeta::add(const Scalar& value) const
{
    UMat sum(image.usageFlags);
    // No mask is given, so every element changes, with the source's depth kept and the results
    // saturated.
    cv::add(image, value, sum, noArray(), image.depth());
    return withImage(std::move(sum));
}

UMatmeta UMatmeta::subtract(const Scalar& value) const
{
    UMat difference(image.usageFlags);
    // On 8-bit data, values below zero clamp: 10 minus 20 gives 0.
    cv::subtract(image, value, difference, noArray(), image.depth());
    return withImage(std::move(difference));
}

} // namespace cv
