// Which of the system's providers the runtime's available providers make, with their devices.
#pragma once

#include "ml/InferencePlatform.h"
#include "ml/InferenceProviders.h"

#include <string>
#include <vector>

namespace kx {

// From the runtime's provider names, in this order and each only when its condition holds:
// "cpu" (the CPU, index -2) with "CPUExecutionProvider"; "cuda" with "CUDAExecutionProvider"
// and CUDA devices found; "directml" with "DmlExecutionProvider" and an adapter enumeration
// that starts (its hardware adapters with a driver version, possibly none); "tensor" and
// "tensor_fp16" with the CUDA devices when "TensorrtExecutionProvider" is offered too.
// A GPU provider whose search fails is left out; the others are still made.
InferenceProviders discoverProviders(const std::vector<std::string>& available, const InferencePlatform& platform);

} // namespace kx
