#include "media/RowStripes.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <opencv2/core/ocl.hpp>

#include <algorithm>

namespace kx::media {

namespace {

// Ranges per thread: enough to even out threads that start late or share their core.
constexpr int stripesPerThread = 4;

// A destination that shares the source's pixels gets pixels of its own.
void separate(const cv::UMat& src, cv::UMat& dst)
{
    if (dst.u != nullptr && dst.u == src.u)
        dst = cv::UMat(dst.usageFlags);
}

} // namespace

void forEachRowStripe(int count, long long pixels, const std::function<void(const cv::Range&)>& stripe)
{
    if (count <= 0)
        return;
    // The image library's thread count is the caller's wish (one: on this thread only).
    const int threads = cv::getNumThreads();
    if (pixels < minimumStripedPixels || threads <= 1) {
        stripe(cv::Range(0, count));
        return;
    }
    // oneTBB rather than the image library's loop: the library runs a loop started while
    // another thread's loop runs on the calling thread alone, and the pipeline's stages run
    // theirs side by side; oneTBB shares the cores of the arena they run in between them.
    const int grain = std::max(1, count / (threads * stripesPerThread));
    tbb::parallel_for(tbb::blocked_range<int>(0, count, grain),
                      [&](const tbb::blocked_range<int>& rows) { stripe(cv::Range(rows.begin(), rows.end())); },
                      tbb::simple_partitioner());
}

void convertRows(const cv::UMat& src, cv::UMat& dst, int depth, double scale, double shift)
{
    separate(src, dst);
    // A shift takes the library's whole-image call: its vector and scalar paths may round a
    // multiply-add differently, and stripes would move where each one applies.
    if (cv::ocl::useOpenCL() || src.dims > 2 || shift != 0.0) {
        src.convertTo(dst, depth, scale, shift);
        return;
    }
    const int type = CV_MAKETYPE(depth < 0 ? src.depth() : CV_MAT_DEPTH(depth), src.channels());
    dst.create(src.size(), type, dst.usageFlags);
    const cv::Mat in = src.getMat(cv::ACCESS_READ);
    cv::Mat out = dst.getMat(cv::ACCESS_WRITE);
    // Each stripe is the library's own conversion of those rows, so the values are its own.
    forEachRowStripe(in.rows, static_cast<long long>(in.total()), [&](const cv::Range& rows) {
        cv::Mat stripe = out.rowRange(rows);
        in.rowRange(rows).convertTo(stripe, type, scale, shift);
    });
}

void lookUpRows(const cv::UMat& src, const cv::UMat& table, cv::UMat& dst)
{
    separate(src, dst);
    if (cv::ocl::useOpenCL() || src.dims > 2) {
        cv::LUT(src, table, dst);
        return;
    }
    dst.create(src.size(), CV_MAKETYPE(table.depth(), src.channels()), dst.usageFlags);
    const cv::Mat in = src.getMat(cv::ACCESS_READ);
    const cv::Mat levels = table.getMat(cv::ACCESS_READ);
    cv::Mat out = dst.getMat(cv::ACCESS_WRITE);
    forEachRowStripe(in.rows, static_cast<long long>(in.total()), [&](const cv::Range& rows) {
        cv::Mat stripe = out.rowRange(rows);
        cv::LUT(in.rowRange(rows), levels, stripe);
    });
}

} // namespace kx::media
