/*
 * Assembles and posts the start-up banner and works out the build's version text. postBanner
 * builds the header line from versionText and adds one credit line per library that credits lists.
 * versionText joins the release to buildTag, which reads the linker's build-id through
 * readBuildIdentity. imagingKitVersion pulls a bare version number out of the image library's
 * report. It decides whether the imaging kit gets a credit line.
 */
#include "external/Banner.h"

#include "external/BuildIdentity.h"
#include "max/ConsoleStream.h"

#include <Eigen/Core>
#include <oneapi/tbb/version.h>
#include <opencv2/core.hpp>
#include <opencv2/core/version.hpp>
#include <vpl/mfxdefs.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <sstream>
#include <vector>

namespace kx {
namespace {

// One banner credit; an empty version or address is left out of its line rather than printed
// blank.
struct Credit {
    std::string_view library;
    std::string version; // empty: none given
    std::string_view licence;
    std::string_view address; // empty: none given
};

// Joins the parts with dots, so {4, 9, 0} becomes "4.9.0".
std::string dotted(std::initializer_list<long> numbers)
{
    return fmt::format("{}", fmt::join(numbers, "."));
}

// The address goes after a semicolon, the version after the name: {"X", "1.2", "MIT", ""} gives
// "-With X 1.2 via MIT".
std::string creditLine(const Credit& credit)
{
    std::string line = fmt::format("-With {}", credit.library);
    if (!credit.version.empty())
        line += " " + credit.version;
    line += fmt::format(" via {}", credit.licence);
    if (!credit.address.empty())
        line += fmt::format("; {}", credit.address);
    return line;
}

// The libraries at the versions this build was compiled against, in banner order; the
// inference runtime, which is loaded rather than linked, at the version it reports.
std::vector<Credit> credits(const std::optional<std::string>& inferenceRuntimeVersion)
{
    std::vector<Credit> list{
        {"Eigen", dotted({EIGEN_WORLD_VERSION, EIGEN_MAJOR_VERSION, EIGEN_MINOR_VERSION}), "MPL-2.0",
         "https://eigen.tuxfamily.org"},
        {"OpenCV", dotted({CV_VERSION_MAJOR, CV_VERSION_MINOR, CV_VERSION_REVISION}), "Apache-2.0",
         "https://opencv.org"},
        {"oneAPI VPL", dotted({MFX_VERSION_MAJOR, MFX_VERSION_MINOR}), "MIT", "https://github.com/intel/libvpl"},
        {"oneAPI TBB", dotted({TBB_VERSION_MAJOR, TBB_VERSION_MINOR, TBB_VERSION_PATCH}), "Apache-2.0",
         "https://github.com/uxlfoundation/oneTBB"},
    };
    if (inferenceRuntimeVersion)
        list.push_back({"ONNX Runtime", *inferenceRuntimeVersion, "MIT", "https://onnxruntime.ai"});
    // The kit is credited only when the image library is using it and its report holds a version
    // number.
    if (cv::ipp::useIPP())
        if (auto version = imagingKitVersion(cv::ipp::getIppVersion()))
            list.push_back({"Intel IPP", *version, "Intel Simplified Software License.", ""});
    list.push_back({"Microsoft GSL", "", "MIT", "https://github.com/microsoft/GSL"});
    return list;
}

// The build tag of the version text: the build-id's first four bytes in hex.
std::string buildTag()
{
    const auto identity = readBuildIdentity();
    std::string tag;
    // Stops at four bytes or at the identity's end, whichever is first, so the tag is at most
    // eight hex digits. Bytes 0a 1f 00 c3 … give "0a1f00c3".
    for (std::size_t i = 0; i < std::min<std::size_t>(identity.size(), 4); ++i)
        tag += fmt::format("{:02x}", identity[i]);
    return tag;
}

} // namespace

std::optional<std::string> imagingKitVersion(std::string_view reported)
{
    std::istringstream words{std::string(reported)};
    // Stream extraction never yields an empty word, so front() always has a character.
    for (std::string word; words >> word;) {
        // For "ippIP AVX2 (l9) 2021.8.0 (r0x7e208212)", the words "ippIP" and "AVX2" fail the
        // leading-digit test and "(l9)" starts with '('. "2021.8.0" passes all three tests and is
        // returned.
        const bool number = std::isdigit(static_cast<unsigned char>(word.front())) &&
                            word.find('.') != std::string::npos &&
                            std::all_of(word.begin(), word.end(), [](char c) {
                                return c == '.' || std::isdigit(static_cast<unsigned char>(c));
                            });
        if (number)
            return word;
    }
    return std::nullopt;
}

std::string versionText() { return fmt::format("{}+{}", KX_ORIEL_VERSION, buildTag()); }

void postBanner(const std::optional<std::string>& inferenceRuntimeVersion)
{
    // versionText runs before anything is posted, so a missing build-id throws here with no line
    // posted.
    std::vector<std::string> lines{fmt::format("kx.oriel {} Linux x86-64", versionText())};
    for (const auto& credit : credits(inferenceRuntimeVersion))
        lines.push_back(creditLine(credit));
    // Made whole before the first post, so a failure posts no part of the banner.
    utility::logger stream(nullptr, utility::logger::post);
    for (const auto& line : lines) {
        stream << line;
        stream.flush();
    }
}

} // namespace kx
