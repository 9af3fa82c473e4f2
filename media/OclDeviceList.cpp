/*
 * Builds the fixed device menu from OpenCV's view of OpenCL. Position 0 is always "off", position
 * 1 is OpenCV's default device or a disabled entry, and every device of every platform follows.
 * Each entry carries a platform prefix and an index that ocl_selection_text turns back into the
 * string OpenCV's context creation matches, so list positions, entry fields and selection texts
 * must stay in step. Availability comes from a direct clGetDeviceInfo query rather than from
 * OpenCV's device object.
 */
#include "media/OclDeviceList.h"

// Pins the OpenCL headers to the 1.2 API, which declares the clGetDeviceInfo query and
// CL_DEVICE_AVAILABLE used here.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include <algorithm>
#include <locale>

namespace kx::media {
namespace {

// Asked of the OpenCL runtime itself: a failed query, or an answer that is not one cl_bool,
// counts as unavailable.
bool isAvailable(const cv::ocl::Device& device)
{
    cl_bool available = CL_FALSE;
    std::size_t size = 0;
    const cl_int status = clGetDeviceInfo(static_cast<cl_device_id>(device.ptr()), CL_DEVICE_AVAILABLE,
                                          sizeof available, &available, &size);
    return status == CL_SUCCESS && size == sizeof available && available != CL_FALSE;
}

ocl_device_info describe(std::string_view platformName, std::int64_t index, std::string name,
                         const cv::ocl::Device& device)
{
    // Only the leading letters of the trimmed platform name are kept: " Portable Computing "
    // becomes "Portable", and that is the prefix the selection text later matches.
    return {std::string{ocl_letters_prefix(ocl_trimmed(platformName))},
            index,
            std::move(name),
            device.deviceVersionMajor(),
            device.deviceVersionMinor(),
            isAvailable(device)};
}

ocl_device_info disabledDefault()
{
    return {"disabled", 0, "default=disabled", 0, 0, false};
}

// OpenCV's default device, when it has one.
ocl_device_info defaultEntry()
{
    const cv::ocl::Device& device = cv::ocl::Device::getDefault();
    if (device.ptr() == nullptr)
        return disabledDefault();
    // The default entry always has index 0 and takes its platform prefix from the device's vendor
    // name, because it is not tied to a platform position.
    return describe(device.vendorName(), 0, "default=" + std::string{ocl_trimmed(device.name())}, device);
}

void appendPlatformDevices(std::vector<ocl_device_info>& list)
{
    std::vector<cv::ocl::PlatformInfo> platforms;
    cv::ocl::getPlatfomsInfo(platforms);
    for (const auto& platform : platforms) {
        const std::string platformName = platform.name();
        for (int i = 0; i < platform.deviceNumber(); ++i) {
            cv::ocl::Device device;
            platform.getDevice(device, i);
            list.push_back(describe(platformName, i, std::string{ocl_trimmed(device.name())}, device));
        }
    }
}

} // namespace

std::vector<ocl_device_info> ocl_build_device_list()
{
    // The two fixed entries come first, so positions 0 and 1 keep their meaning whatever OpenCL
    // reports.
    std::vector<ocl_device_info> list{{"", 0, "off", 0, 0, true}, disabledDefault()};
    // OpenCV reports a missing or broken OpenCL runtime by throwing; a runtime that fails
    // part-way through adds no platform devices.
    try {
        if (cv::ocl::haveOpenCL()) {
            list[1] = defaultEntry();
            appendPlatformDevices(list);
        }
    } catch (const std::exception&) {
        // Cuts the list back to the two fixed entries and drops any platform devices appended
        // before the throw. List[1] keeps the default entry if that had already been filled in.
        list.resize(2);
    }
    return list;
}

const std::vector<ocl_device_info>& ocl_devices()
{
    // A function-local static is initialised once; the language makes concurrent first callers
    // wait for that initialisation.
    static const std::vector<ocl_device_info> devices = ocl_build_device_list();
    return devices;
}

std::optional<std::string> ocl_selection_text(const ocl_device_info& entry, std::size_t position)
{
    if (position == 0)
        return std::nullopt;
    if (position == 1)
        return std::string{};
    // Traced: platform "Portable" at index 2 gives "Portable:ALL:2"; the index is the device's
    // place within its platform, not its list position.
    return entry.platform + ":ALL:" + std::to_string(entry.index);
}

std::string_view ocl_trimmed(std::string_view text)
{
    // A default-constructed std::locale is a copy of the current global locale, so the test
    // follows whatever global locale is set.
    const std::locale locale;
    const auto isSpace = [&locale](char c) { return std::isspace(c, locale); };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view ocl_letters_prefix(std::string_view text)
{
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto end = std::find_if_not(text.begin(), text.end(), isLetter);
    // Traced: "Abc1 x" stops at '1', so end - begin is 3 and the result is "Abc"; text starting
    // with a non-letter gives an empty view.
    return text.substr(0, static_cast<std::size_t>(end - text.begin()));
}

} // namespace kx::media
