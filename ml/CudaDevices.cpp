/*
 * Finds the hardware adapters that CUDA can use by loading the driver library at run time and
 * asking it, through two looked-up entry points, for the device ordinal behind each adapter's PCI
 * bus id. The library handle is owned by a unique_ptr that closes it on every return.
 */
#include "ml/CudaDevices.h"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>

namespace kx {
namespace {

struct LibraryCloser {
    void operator()(void* handle) const noexcept { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// The driver's own signatures; its status 0 is success.
using CuInit = int (*)(unsigned flags);
using CuDeviceGetByPciBusId = int (*)(int* device, const char* busId);

// Starts each ordinal at this value, so a call that reports success but never writes the ordinal
// still leaves the adapter out.
constexpr int noOrdinal = -2;

} // namespace

std::vector<InferenceDevice> findCudaDevices(const GraphicsAdapterSource& adapters, const std::string& driverLibrary)
{
    // The CUDA provider loads the driver again itself; this handle is closed on return.
    const Library library{dlopen(driverLibrary.c_str(), RTLD_NOW | RTLD_LOCAL)};
    if (!library)
        return {};
    const auto init = reinterpret_cast<CuInit>(dlsym(library.get(), "cuInit"));
    const auto deviceOf = reinterpret_cast<CuDeviceGetByPciBusId>(dlsym(library.get(), "cuDeviceGetByPCIBusId"));
    // The driver must start before any lookup, so a failed cuInit gives no devices rather than an
    // error.
    if (init == nullptr || deviceOf == nullptr || init(0) != 0)
        return {};
    // An empty source function is treated like an enumeration that cannot start, and it throws.
    const auto listed = adapters ? adapters() : std::nullopt;
    if (!listed)
        throw std::runtime_error("Inference runtime failed to setup DirectML for machine learning");

    std::vector<InferenceDevice> devices;
    for (const GraphicsAdapter& adapter : *listed) {
        if (isSoftwareAdapter(adapter))
            continue;
        int ordinal = noOrdinal;
        if (deviceOf(&ordinal, adapter.busId.c_str()) != 0 || ordinal == noOrdinal || !adapter.driverVersion)
            continue;
        devices.push_back({adapter.description, driverVersionText(*adapter.driverVersion), ordinal});
    }
    return devices;
}

} // namespace kx
