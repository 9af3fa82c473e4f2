// Work on an image's rows split across the cores: the image library runs some of its
// conversions on one thread only, others in fewer stripes than there are cores, and any of
// its parallel loops on one thread while another thread's loop runs.
#pragma once

#include <opencv2/core.hpp>

#include <functional>

namespace kx::media {

// Below this many pixels, spreading rows costs more than it saves.
inline constexpr int minimumStripedPixels = 1 << 16;

// `stripe` on consecutive ranges of [0, count) in parallel on oneTBB's threads (those of
// the calling thread's arena), a few ranges per thread so that a thread slowed by other
// work does not hold up the rest; in one range when the image of `pixels` pixels is too
// small to gain from it or the image library is set to one thread.
void forEachRowStripe(int count, long long pixels, const std::function<void(const cv::Range&)>& stripe);

// As cv::UMat::convertTo, with the same values: dst keeps its pixels when it already has
// the size and type, and is allocated anew (with its usage flags) otherwise or when it
// shares the source's. An image on the processor is converted in stripes of rows across
// the cores; on an OpenCL device, beyond two dimensions and with a shift, the library
// converts the whole image.
void convertRows(const cv::UMat& src, cv::UMat& dst, int depth, double scale = 1.0, double shift = 0.0);

// As cv::LUT, with dst kept or allocated as convertRows does it: on the processor in
// stripes of rows across the cores; on an OpenCL device and beyond two dimensions, by the
// library on the whole image.
void lookUpRows(const cv::UMat& src, const cv::UMat& table, cv::UMat& dst);

} // namespace kx::media
