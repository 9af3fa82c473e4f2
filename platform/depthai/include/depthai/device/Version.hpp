// A firmware version: three numbers, written dotted, and optional build information
// after a '+' ("0.0.28+abc123").
#pragma once

#include <string>

namespace dai {

class Version {
public:
    // Parses "major.minor.patch" or "major.minor.patch+build"; throws std::runtime_error on
    // any other text.
    explicit Version(const std::string& v);
    Version(unsigned major, unsigned minor, unsigned patch);
    Version(unsigned major, unsigned minor, unsigned patch, std::string buildInfo);

    // Ordered by the three numbers; at equal numbers a release comes before its builds,
    // and builds are ordered by their text.
    bool operator==(const Version& other) const;
    bool operator<(const Version& other) const;
    bool operator!=(const Version& rhs) const { return !(*this == rhs); }
    bool operator>(const Version& rhs) const { return rhs < *this; }
    bool operator<=(const Version& rhs) const { return !(*this > rhs); }
    bool operator>=(const Version& rhs) const { return !(*this < rhs); }

    // With the build information, when there is any.
    std::string toString() const;
    // The three numbers only.
    std::string toStringSemver() const;
    std::string getBuildInfo() const;
    // The same version without its build information.
    Version getSemver() const;

private:
    unsigned versionMajor;
    unsigned versionMinor;
    unsigned versionPatch;
    std::string buildInfo;
};

} // namespace dai
