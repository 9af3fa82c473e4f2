// The graphics adapters that the NVIDIA driver can run CUDA on, as inference devices.
#pragma once

#include "ml/GraphicsAdapters.h"
#include "ml/InferenceProviders.h"

#include <string>
#include <vector>

namespace kx {

// The driver library that CUDA is reached through, loaded only for the search.
inline constexpr const char* cudaDriverLibrary = "libcuda.so.1";

// For each hardware adapter, in order, that the driver `driverLibrary` claims: its
// description, its driver version text and its CUDA ordinal. A missing driver, a driver
// without the needed functions or one that fails to start gives an empty list; an adapter
// enumeration that cannot start throws std::runtime_error "Inference runtime failed to
// setup DirectML for machine learning".
std::vector<InferenceDevice> findCudaDevices(const GraphicsAdapterSource& adapters,
                                             const std::string& driverLibrary = cudaDriverLibrary);

} // namespace kx
