// A stand-in for the NVIDIA driver library with the two functions the CUDA search calls.
// The test sets fakeCudaInitStatus through its own handle on this library. Built a second
// time without the device look-up (KX_FAKE_CUDA_WITHOUT_LOOKUP), as an old driver.
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) int fakeCudaInitStatus = 0;

__attribute__((visibility("default"))) int cuInit(unsigned flags)
{
    return flags == 0 ? fakeCudaInitStatus : 1;
}

#ifndef KX_FAKE_CUDA_WITHOUT_LOOKUP
// Two adapters are CUDA devices 0 and 1; a third answers success without naming a device;
// any other is not the driver's (CUDA_ERROR_INVALID_DEVICE).
__attribute__((visibility("default"))) int cuDeviceGetByPCIBusId(int* device, const char* busId)
{
    if (std::strcmp(busId, "0000:01:00.0") == 0)
        *device = 0;
    else if (std::strcmp(busId, "0000:02:00.0") == 0)
        *device = 1;
    else if (std::strcmp(busId, "0000:03:00.0") != 0)
        return 101;
    return 0;
}
#endif
}
