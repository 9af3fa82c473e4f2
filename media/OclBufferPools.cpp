#include "media/OclBufferPools.h"

#include <opencv2/core.hpp>
#include <opencv2/core/bufferpool.hpp>
#include <opencv2/core/ocl.hpp>

#include <array>

namespace kx::media {
namespace {

// The pool of that name, or null when there is none (no default context yet) or the build
// lacks it: OpenCV refuses the name of a pool it was built without (Debian's has no SVM).
cv::BufferPoolController* poolOf(const cv::MatAllocator& allocator, const char* id)
{
    try {
        return allocator.getBufferPoolController(id);
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsBadArg)
            return nullptr;
        throw;
    }
}

} // namespace

void ocl_release_buffer_pools()
{
    if (const cv::MatAllocator* allocator = cv::ocl::getOpenCLAllocator()) {
        constexpr std::array<const char*, 3> pools{nullptr, "HOST_ALLOC", "SVM"};
        for (const char* id : pools)
            if (cv::BufferPoolController* pool = poolOf(*allocator, id))
                pool->freeAllReservedBuffers();
    }
    cv::ocl::Queue::getDefault().finish();
}

} // namespace kx::media
