/*
 * Fills the option structures that the CUDA and TensorRT execution providers are appended with,
 * for one device per call.
 */
#include "ml/ProviderOptions.h"

namespace kx {
namespace {

// 2^31 bytes, used both as the CUDA memory limit and as the TensorRT workspace.
constexpr std::size_t twoGiB = 0x80000000;

} // namespace

OrtCUDAProviderOptions cudaProviderOptions(int device)
{
    OrtCUDAProviderOptions options;
    options.device_id = device;
    options.cudnn_conv_algo_search = OrtCudnnConvAlgoSearchExhaustive;
    options.gpu_mem_limit = twoGiB;
    options.arena_extend_strategy = 0;
    options.do_copy_in_default_stream = 1;
    options.has_user_compute_stream = 0;
    options.user_compute_stream = nullptr;
    options.default_memory_arena_cfg = nullptr;
    options.tunable_op_enable = 0;
    options.tunable_op_tuning_enable = 0;
    options.tunable_op_max_tuning_duration_ms = 0;
    return options;
}

OrtTensorRTProviderOptions tensorRtProviderOptions(std::string_view provider, int device, const std::string& cachePath)
{
    // Zero-initialised, so every field not set below is zero.
    OrtTensorRTProviderOptions options{};
    options.device_id = device;
    options.trt_max_partition_iterations = 1000;
    options.trt_min_subgraph_size = 1;
    options.trt_max_workspace_size = twoGiB;
    options.trt_fp16_enable = provider == "tensor_fp16" ? 1 : 0;
    options.trt_engine_cache_enable = 1;
    // Only the pointer is stored: the string behind cachePath must outlive the options and stay
    // unchanged.
    options.trt_engine_cache_path = cachePath.c_str();
    return options;
}

} // namespace kx
