// How device-list entries are named and how OpenCV is told which one to use.
#include "media/OclDeviceList.h"
#include "media/OclImgProcessor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kx::media::ocl_device_info;

TEST(OclNames, PlatformPartIsTheLettersOfTheTrimmedName)
{
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        // reported name, trimmed, platform part
        {" Abc Platform ", "Abc Platform", "Abc"},
        {"Portable Computing Language", "Portable Computing Language", "Portable"},
        {"\t NVIDIA CUDA\n", "NVIDIA CUDA", "NVIDIA"},
        {"Intel(R) OpenCL", "Intel(R) OpenCL", "Intel"},
        {"GenuineIntel", "GenuineIntel", "GenuineIntel"},
        {"1st Platform", "1st Platform", ""},
        {"\xC3\x89toile", "\xC3\x89toile", ""},
        {" \t\r\n", "", ""},
        {"", "", ""},
    };
    for (const auto& [reported, trimmed, platform] : cases) {
        EXPECT_EQ(kx::media::ocl_trimmed(reported), trimmed) << '"' << reported << '"';
        EXPECT_EQ(kx::media::ocl_letters_prefix(kx::media::ocl_trimmed(reported)), platform) << '"' << reported << '"';
    }
}

TEST(OclNames, SelectionTexts)
{
    const std::vector<std::tuple<ocl_device_info, std::size_t, std::optional<std::string>>> cases{
        {{"", 0, "off", 0, 0, true}, 0, std::nullopt},
        // OpenCV's own default choice, whatever the vendor.
        {{"GenuineIntel", 0, "default=cpu", 3, 0, true}, 1, ""},
        {{"disabled", 0, "default=disabled", 0, 0, false}, 1, ""},
        {{"Portable", 0, "cpu", 3, 0, true}, 2, "Portable:ALL:0"},
        {{"Abc", 3, "gpu", 1, 2, true}, 6, "Abc:ALL:3"},
        {{"", 0, "x", 1, 2, true}, 2, ":ALL:0"},
    };
    for (const auto& [entry, position, text] : cases)
        EXPECT_EQ(kx::media::ocl_selection_text(entry, position), text) << entry.name << " at " << position;
}

// A device without a compiler is refused by the names its driver gives, which can start no
// console line of their own.
TEST(OclNames, ADeviceWithoutACompilerIsNamedOnOneLine)
{
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        // vendor, device, refusal
        {"GenuineIntel", "Intel(R) UHD Graphics 620", "OpenCL compiler not available for GenuineIntel Intel(R) UHD "
                                                      "Graphics 620"},
        {"Ven\ndor\xc2\x85", "GPU\r\x9b\xe6\xb7\xb1",
         "OpenCL compiler not available for Ven\\ndor\\u0085 GPU\\r\\x9B\xe6\xb7\xb1"},
    };
    for (const auto& [vendor, device, refusal] : cases)
        EXPECT_EQ(kx::media::ocl_compiler_missing(vendor, device), refusal);
}

} // namespace
