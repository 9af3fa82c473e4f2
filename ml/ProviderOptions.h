// The options the GPU execution providers are appended with.
#pragma once

#include "ml/OrtApi.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// Device `device`, exhaustive convolution search, a 2 GiB memory limit, copies in the
// default stream, no stream or arena of ours, no tunable operators.
OrtCUDAProviderOptions cudaProviderOptions(int device);

// Device `device`, 1000 partition iterations, subgraphs of one node and more, a 2 GiB
// workspace, half precision for "tensor_fp16" only, and the engine cache in `cachePath`,
// which must outlive the options.
OrtTensorRTProviderOptions tensorRtProviderOptions(std::string_view provider, int device, const std::string& cachePath);

} // namespace kx
