// The system's own image kernels, run on the calling thread's OpenCL device when OpenCL is
// on for that thread and as CPU rows with the same values otherwise:
//  - image_gamma: a 16-bit infrared image to the infrared output (normalise, raise to an
//    exponent, scale to the output type);
//  - lut_pointcloud: a 16-bit depth image to a point cloud through a per-pixel ray table
//    (point = depth * ray + origin), optionally mirrored left to right.
#pragma once

#include "media/UMatmeta.h"
#include "utility/SrwMutex.h"

#include <Eigen/Core>
#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include <string>
#include <string_view>
#include <unordered_map>

namespace kx::media {

// The refusal of a device without an OpenCL compiler: "OpenCL compiler not available for ",
// then its vendor's and its own name as the driver gives them, escaped (utility/ControlCharacters.h).
std::string ocl_compiler_missing(std::string_view vendor, std::string_view device);

class ocl_img_processor {
public:
    // With enable and OpenCL on for the calling thread, the thread's device must have a
    // compiler (std::runtime_error otherwise) and its double support is recorded; without,
    // every image double precision takes the CPU rows.
    explicit ocl_img_processor(bool enable);
    ocl_img_processor(const ocl_img_processor&) = delete;
    ocl_img_processor& operator=(const ocl_img_processor&) = delete;
    // Takes the other's flag and compiled programs and leaves it an empty cache; both cache
    // locks are held, taken so that two opposite assignments cannot deadlock.
    ocl_img_processor& operator=(ocl_img_processor&& other);
    ~ocl_img_processor() = default;

    bool doubleSupported() const noexcept { return doubleSupported_; }

    // The program cached under `name`, compiled from `source` with `options` on a miss.
    // Programs are built for the calling thread's OpenCL context. A failed build, or one
    // that leaves a compiler message, raises std::invalid_argument and caches nothing.
    cv::ocl::Program program(const std::string& name, std::string_view source, const std::string& options);

    // std::invalid_argument when the program has no such kernel.
    static cv::ocl::Kernel kernel(const char* name, const cv::ocl::Program& program);

    // Fills dst (allocated, the size of src, one channel of 8U, 32S, 32F or 64F) from src
    // (one channel of Input): value / Range raised to the exponent and scaled to 255 for
    // 8U, 1 for floats; a 32S output uses FullRange for both. Integer outputs are clamped.
    // An exponent of 0 is a plain scaled conversion. OpenCL runs are queued, not waited for.
    template <class Input, int Range, int FullRange>
    void image_gamma(const cv::UMatmeta& src, cv::UMat& dst, float exponent);

    // Fills dst (allocated, 3 or 4 float channels) with depth * ray + origin per pixel,
    // mirrored left to right with flip; a fourth channel is 1. Depth (one channel of Input),
    // rays (three floats) and dst have one size.
    template <class Input>
    void lut_pointcloud(const cv::UMatmeta& depth, const cv::UMat& rays, cv::UMat& dst,
                        const Eigen::Vector3f& origin, bool flip);

private:
    utility::SrwMutex cacheLock_;
    bool doubleSupported_ = false;
    std::unordered_map<std::string, cv::ocl::Program> programs_;
};

// The instances the pipeline uses, compiled once in the library.
extern template void ocl_img_processor::image_gamma<unsigned short, 13500, 65535>(const cv::UMatmeta&, cv::UMat&,
                                                                                   float);
extern template void ocl_img_processor::lut_pointcloud<unsigned short>(const cv::UMatmeta&, const cv::UMat&,
                                                                       cv::UMat&, const Eigen::Vector3f&, bool);

} // namespace kx::media
