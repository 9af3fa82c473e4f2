// Where the inference set-up finds the runtime and the machine's execution devices. The
// defaults are this machine's; tests name other libraries and adapters.
#pragma once

#include "ml/CudaDevices.h"
#include "ml/GraphicsAdapters.h"
#include "utility/CpuInfo.h"

#include <string>

namespace kx {

// The runtime library's file name, beside the external.
inline constexpr const char* inferenceRuntimeLibrary = "libonnxruntime.so.1";

struct InferencePlatform {
    std::string runtimeLibrary = inferenceRuntimeLibrary;
    std::string cudaLibrary = cudaDriverLibrary;
    GraphicsAdapterSource adapters = platformGraphicsAdapters;
    std::string cpuBrand = utility::cpuInfo().brand;
};

} // namespace kx
