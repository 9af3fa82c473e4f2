// Hands OpenCV's reserved OpenCL buffers back before a device change releases the contexts
// they belong to.
#pragma once

namespace kx::media {

// Frees the reserved buffers of OpenCV's OpenCL buffer pools (the default one, the
// host-allocated one and, when the build has it, the shared-virtual-memory one), then
// waits for the default queue of the calling thread.
void ocl_release_buffer_pools();

} // namespace kx::media
