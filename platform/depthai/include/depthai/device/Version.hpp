// A firmware version: three numbers, written dotted.
#pragma once

#include <compare>
#include <string>

namespace dai {

class Version {
public:
    Version(unsigned major, unsigned minor, unsigned patch);
    // Parses "major.minor.patch"; throws std::runtime_error on any other text.
    explicit Version(const std::string& text);

    std::string toString() const;
    unsigned getMajor() const { return major_; }
    unsigned getMinor() const { return minor_; }
    unsigned getPatch() const { return patch_; }

    friend bool operator==(const Version&, const Version&) = default;
    friend auto operator<=>(const Version&, const Version&) = default;

private:
    unsigned major_;
    unsigned minor_;
    unsigned patch_;
};

} // namespace dai
