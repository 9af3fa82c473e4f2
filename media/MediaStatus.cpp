/*
 * Turns a media runtime status code into readable text. A private switch maps each listed
 * mfxStatus value to a fixed literal, and the public function falls back to a formatted "Unknown
 * error code N" for any value the switch lacks. Neither function keeps any state.
 */
#include "media/MediaStatus.h"

#include <fmt/format.h>

#include <vpl/mfxdefs.h>

#include <string_view>

namespace kx::media {
namespace {

// Returns an empty view for a code it does not list. Every listed code maps to a non-empty
// literal, so emptiness alone marks the unknown case for the caller.
std::string_view knownText(int status)
{
    switch (status) {
    case MFX_ERR_NONE: return "No error";
    case MFX_WRN_IN_EXECUTION: return "The previous asynchronous operation is in execution";
    case MFX_WRN_DEVICE_BUSY: return "The hardware acceleration device is busy";
    case MFX_WRN_VIDEO_PARAM_CHANGED: return "The video parameters are changed during decoding";
    case MFX_WRN_PARTIAL_ACCELERATION: return "Software acceleration is used";
    // The positive warning and the negative error for incompatible parameters share one text, so
    // the message alone does not tell which of the two was returned.
    case MFX_WRN_INCOMPATIBLE_VIDEO_PARAM:
    case MFX_ERR_INCOMPATIBLE_VIDEO_PARAM: return "Incompatible video parameters";
    case MFX_WRN_VALUE_NOT_CHANGED: return "The value is saturated based on its valid range";
    case MFX_WRN_OUT_OF_RANGE: return "The value is out of valid range";
    case MFX_TASK_WORKING: return "Task is being executed";
    case MFX_TASK_BUSY: return "Task is waiting for resources";
    case MFX_WRN_FILTER_SKIPPED: return "One of requested filters has been skipped";
    case MFX_ERR_NONE_PARTIAL_OUTPUT: return "Frame is not ready but bitstream contains partial output";
    case MFX_WRN_ALLOC_TIMEOUT_EXPIRED: return "Timeout for internal frame allocation";
    case MFX_ERR_UNKNOWN: return "Unknown error";
    case MFX_ERR_NULL_PTR: return "Null pointer";
    case MFX_ERR_UNSUPPORTED: return "Unsupported feature";
    case MFX_ERR_MEMORY_ALLOC: return "Failed to allocate memory";
    case MFX_ERR_NOT_ENOUGH_BUFFER: return "Insufficient buffer at input/output";
    case MFX_ERR_INVALID_HANDLE: return "Invalid handle";
    case MFX_ERR_LOCK_MEMORY: return "Failed to lock the memory block";
    case MFX_ERR_NOT_INITIALIZED: return "Member function called before initialization";
    case MFX_ERR_NOT_FOUND: return "The specified object is not found";
    case MFX_ERR_MORE_DATA: return "Expect more data at input";
    case MFX_ERR_MORE_SURFACE: return "Expect more surface at output";
    case MFX_ERR_ABORTED: return "Operation aborted";
    case MFX_ERR_DEVICE_LOST: return "Lost the hardware acceleration device";
    case MFX_ERR_INVALID_VIDEO_PARAM: return "Invalid video parameters";
    case MFX_ERR_UNDEFINED_BEHAVIOR: return "Undefined behavior";
    case MFX_ERR_DEVICE_FAILED: return "Device operation failure";
    case MFX_ERR_MORE_BITSTREAM: return "Expect more bitstream buffers at output";
    case MFX_ERR_GPU_HANG: return "Device operation failure caused by GPU hang";
    case MFX_ERR_REALLOC_SURFACE: return "Bigger output surface required";
    case MFX_ERR_RESOURCE_MAPPED:
        return "Write access is already acquired and user requested another write access, or read access with "
               "MFX_MEMORY_NO_WAIT flag";
    case MFX_ERR_NOT_IMPLEMENTED: return "Feature or function not implemented";
    case MFX_ERR_MORE_DATA_SUBMIT_TASK: return "Expect more data at input for internal asynchronous task";
    // Any value not listed above, including codes between the listed ones, lands here and yields
    // the empty view.
    default: return {};
    }
}

} // namespace

std::string mediaStatusText(int status)
{
    const std::string_view text = knownText(status);
    // Traced: a code the switch lacks, say 12345, gives an empty view here and returns "Unknown
    // error code 12345".
    if (text.empty())
        return fmt::format("Unknown error code {}", status);
    // The view points at a string literal, so copying it into an owned string is always valid.
    return std::string(text);
}

} // namespace kx::media
