// What the OpenCL environment CTest gives a test process offers. The OpenCL tests run once
// in each: no OpenCL at all (OCL_ICD_VENDORS names a folder without vendors), PoCL as the
// only vendor, and PoCL as OpenCV's default device (OPENCV_OPENCL_DEVICE names the CPU).
#pragma once

#include <cstdlib>
#include <filesystem>

namespace kx::test {

enum class OclOffer {
    none,          // "off" and "default=disabled" only
    devices,       // PoCL's device, but OpenCV has no default (its default looks for GPUs)
    defaultDevice, // PoCL's device, and OpenCV's default is that device
};

inline OclOffer oclOffer()
{
    if (std::getenv("OPENCV_OPENCL_DEVICE") != nullptr)
        return OclOffer::defaultDevice;
    const char* vendors = std::getenv("OCL_ICD_VENDORS");
    if (vendors != nullptr && std::filesystem::is_directory(vendors) && std::filesystem::is_empty(vendors))
        return OclOffer::none;
    return OclOffer::devices;
}

// Position of the first platform device in the device list.
inline constexpr int firstPlatformDevice = 2;

} // namespace kx::test
