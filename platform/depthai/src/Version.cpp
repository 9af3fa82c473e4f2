/*
 * Version values of the form major.minor.patch with optional "+build" text: built from parts or
 * parsed from a string, compared field by field and printed back. Parsing reads each number with
 * std::from_chars and throws std::runtime_error on any other shape. Equality and ordering include
 * the build text, so 1.2.3 and 1.2.3+x differ and 1.2.3 sorts first because an empty string is
 * less.
 */
#include "depthai/device/Version.hpp"

#include <charconv>
#include <stdexcept>
#include <tuple>

namespace dai {

Version::Version(unsigned major, unsigned minor, unsigned patch) : Version(major, minor, patch, std::string()) {}

Version::Version(unsigned major, unsigned minor, unsigned patch, std::string buildInfo)
    : versionMajor(major), versionMinor(minor), versionPatch(patch), buildInfo(std::move(buildInfo))
{
}

// "2.1.0+abc" gives 2, 1, 0 and build "abc". "2.1", "2..1", "2.1.0+" and "2.1.0 " all throw, the
// last because a trailing space is not '+'.
Version::Version(const std::string& v) : versionMajor(0), versionMinor(0), versionPatch(0)
{
    const char* cursor = v.data();
    const char* const end = v.data() + v.size();
    unsigned* parts[] = {&versionMajor, &versionMinor, &versionPatch};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (cursor == end || *cursor != '.')
                throw std::runtime_error("Cannot parse version: " + v);
            ++cursor;
        }
        // For unsigned targets from_chars accepts no sign and no leading space. A part too large
        // for unsigned gives result_out_of_range, so "-1.0.0" and overflowing parts both throw.
        auto [next, error] = std::from_chars(cursor, end, *parts[i]);
        if (error != std::errc() || next == cursor)
            throw std::runtime_error("Cannot parse version: " + v);
        cursor = next;
    }
    if (cursor != end) {
        // Build information: a '+' and at least one character, none of them blank.
        if (*cursor != '+' || cursor + 1 == end)
            throw std::runtime_error("Cannot parse version: " + v);
        buildInfo.assign(cursor + 1, end);
        if (buildInfo.find_first_of(" \t\r\n") != std::string::npos)
            throw std::runtime_error("Cannot parse version: " + v);
    }
}

bool Version::operator==(const Version& other) const
{
    return std::tie(versionMajor, versionMinor, versionPatch, buildInfo) ==
           std::tie(other.versionMajor, other.versionMinor, other.versionPatch, other.buildInfo);
}

bool Version::operator<(const Version& other) const
{
    return std::tie(versionMajor, versionMinor, versionPatch, buildInfo) <
           std::tie(other.versionMajor, other.versionMinor, other.versionPatch, other.buildInfo);
}

std::string Version::toString() const
{
    // Inverse of the parser: a version parsed from "1.2.3+x" prints back as "1.2.3+x".
    return buildInfo.empty() ? toStringSemver() : toStringSemver() + "+" + buildInfo;
}

std::string Version::toStringSemver() const
{
    return std::to_string(versionMajor) + "." + std::to_string(versionMinor) + "." + std::to_string(versionPatch);
}

std::string Version::getBuildInfo() const { return buildInfo; }

// Drops the build text, so the semver of 1.2.3+x compares equal to Version(1, 2, 3).
Version Version::getSemver() const { return Version(versionMajor, versionMinor, versionPatch); }

} // namespace dai
