// The OpenCL devices a box can choose from: one process-wide list, built at first use and
// fixed afterwards, from which the @opencl menu and the device choice are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::media {

// One entry of the device list.
struct ocl_device_info {
    // Platform part of the selection text: the letters that begin the platform's name (the
    // default entry: its device vendor's name); "" for "off", "disabled" without a default.
    std::string platform;
    // Position within the platform's own device list.
    std::int64_t index = 0;
    // "off", "default=" and a device name, "default=disabled", or a device name.
    std::string name;
    std::int32_t versionMajor = 0;
    std::int32_t versionMinor = 0;
    bool available = false;

    bool operator==(const ocl_device_info&) const = default;
};

// Builds the list now: "off"; OpenCV's default device, or "default=disabled" when there is
// none; then every device of every OpenCL platform, in OpenCV's platform order. Without a
// loadable OpenCL runtime the list is the first two entries.
std::vector<ocl_device_info> ocl_build_device_list();

// The list, built by the first call (concurrent first calls wait for it) and never changed,
// so it is read without a lock. Devices that appear or vanish later are not seen.
const std::vector<ocl_device_info>& ocl_devices();

// What OpenCV's context creation is given to pick the entry at `position`: empty for the
// default entry (OpenCV's own choice, which follows OPENCV_OPENCL_DEVICE), the platform
// part, ":ALL:" and the index for a platform's device; nothing for "off".
std::optional<std::string> ocl_selection_text(const ocl_device_info& entry, std::size_t position);

// `text` without the white space (the global locale's) at both ends.
std::string_view ocl_trimmed(std::string_view text);

// The longest beginning of `text` made only of the ASCII letters A-Z and a-z.
std::string_view ocl_letters_prefix(std::string_view text);

} // namespace kx::media
