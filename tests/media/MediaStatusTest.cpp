// Runtime status codes as the decoder's messages write them.
#include "media/MediaStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MediaStatus, EveryCodeHasItsText)
{
    // Codes 5 and -14 share a text. Codes the runtime leaves undefined, including the gaps at 11,
    // 14, -19 and -20 and both int limits, become "Unknown error code N" with N in signed decimal.
    // The minimum is written -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int.
    const std::pair<int, std::string> cases[] = {
        {0, "No error"},
        {1, "The previous asynchronous operation is in execution"},
        {2, "The hardware acceleration device is busy"},
        {3, "The video parameters are changed during decoding"},
        {4, "Software acceleration is used"},
        {5, "Incompatible video parameters"},
        {6, "The value is saturated based on its valid range"},
        {7, "The value is out of valid range"},
        {8, "Task is being executed"},
        {9, "Task is waiting for resources"},
        {10, "One of requested filters has been skipped"},
        {12, "Frame is not ready but bitstream contains partial output"},
        {13, "Timeout for internal frame allocation"},
        {-1, "Unknown error"},
        {-2, "Null pointer"},
        {-3, "Unsupported feature"},
        {-4, "Failed to allocate memory"},
        {-5, "Insufficient buffer at input/output"},
        {-6, "Invalid handle"},
        {-7, "Failed to lock the memory block"},
        {-8, "Member function called before initialization"},
        {-9, "The specified object is not found"},
        {-10, "Expect more data at input"},
        {-11, "Expect more surface at output"},
        {-12, "Operation aborted"},
        {-13, "Lost the hardware acceleration device"},
        {-14, "Incompatible video parameters"},
        {-15, "Invalid video parameters"},
        {-16, "Undefined behavior"},
        {-17, "Device operation failure"},
        {-18, "Expect more bitstream buffers at output"},
        {-21, "Device operation failure caused by GPU hang"},
        {-22, "Bigger output surface required"},
        {-23, "Write access is already acquired and user requested another write access, or read access with "
              "MFX_MEMORY_NO_WAIT flag"},
        {-24, "Feature or function not implemented"},
        {-10000, "Expect more data at input for internal asynchronous task"},
        // Codes the runtime does not define.
        {11, "Unknown error code 11"},
        {14, "Unknown error code 14"},
        {-19, "Unknown error code -19"},
        {-20, "Unknown error code -20"},
        {-25, "Unknown error code -25"},
        {-9999, "Unknown error code -9999"},
        {2147483647, "Unknown error code 2147483647"},
        {-2147483647 - 1, "Unknown error code -2147483648"},
    };
    // Each failure prints its code, so a wrong text can be traced to its entry.
    for (const auto& [code, text] : cases)
        EXPECT_EQ(kx::media::mediaStatusText(code), text) << code;
}

} // namespace
