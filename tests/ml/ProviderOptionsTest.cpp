// The options the GPU providers are appended with.
#include "ml/ProviderOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(ProviderOptions, CudaRunsOnTheChosenDeviceWithinTwoGibibytes)
{
    // The device index passes straight through to device_id.
    const OrtCUDAProviderOptions options = kx::cudaProviderOptions(3);
    EXPECT_EQ(options.device_id, 3);
    EXPECT_EQ(options.cudnn_conv_algo_search, OrtCudnnConvAlgoSearchExhaustive);
    // 0x80000000 is 2^31 bytes, the two gibibytes the test name refers to.
    EXPECT_EQ(options.gpu_mem_limit, 0x80000000u);
    EXPECT_EQ(options.arena_extend_strategy, 0);
    EXPECT_EQ(options.do_copy_in_default_stream, 1);
    // No caller-supplied compute stream and no arena configuration: both stay null.
    EXPECT_EQ(options.has_user_compute_stream, 0);
    EXPECT_EQ(options.user_compute_stream, nullptr);
    EXPECT_EQ(options.default_memory_arena_cfg, nullptr);
    EXPECT_EQ(options.tunable_op_enable, 0);
    EXPECT_EQ(options.tunable_op_tuning_enable, 0);
    EXPECT_EQ(options.tunable_op_max_tuning_duration_ms, 0);
}

TEST(ProviderOptions, TensorRtCachesItsEnginesAndUsesHalfPrecisionOnlyWhenAsked)
{
    const std::string cache = "/tmp/kx.oriel/onnx.cache/key";
    // Both TensorRT names are checked with the same expectations apart from fp16: 0 for tensor, 1
    // for tensor_fp16.
    for (const auto& [provider, fp16] : {std::pair{"tensor", 0}, std::pair{"tensor_fp16", 1}}) {
        const OrtTensorRTProviderOptions options = kx::tensorRtProviderOptions(provider, 1, cache);
        EXPECT_EQ(options.device_id, 1) << provider;
        EXPECT_EQ(options.trt_fp16_enable, fp16) << provider;
        EXPECT_EQ(options.trt_max_partition_iterations, 1000) << provider;
        EXPECT_EQ(options.trt_min_subgraph_size, 1) << provider;
        // The workspace limit is also 2^31 bytes.
        EXPECT_EQ(options.trt_max_workspace_size, 0x80000000u) << provider;
        EXPECT_EQ(options.trt_engine_cache_enable, 1) << provider;
        // EXPECT_EQ on two char pointers compares addresses, so this holds only when the options
        // point into cache itself, which must then outlive them.
        EXPECT_EQ(options.trt_engine_cache_path, cache.c_str()) << provider;
        EXPECT_EQ(options.has_user_compute_stream, 0) << provider;
        EXPECT_EQ(options.user_compute_stream, nullptr) << provider;
        // INT8, DLA, subgraph dumps, engine decryption and sequential engine builds all stay off.
        EXPECT_EQ(options.trt_int8_enable, 0) << provider;
        EXPECT_EQ(options.trt_int8_calibration_table_name, nullptr) << provider;
        EXPECT_EQ(options.trt_dla_enable, 0) << provider;
        EXPECT_EQ(options.trt_dump_subgraphs, 0) << provider;
        EXPECT_EQ(options.trt_engine_decryption_enable, 0) << provider;
        EXPECT_EQ(options.trt_engine_decryption_lib_path, nullptr) << provider;
        EXPECT_EQ(options.trt_force_sequential_engine_build, 0) << provider;
    }
}

} // namespace
