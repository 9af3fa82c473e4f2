// Semantic versions (SemVer 2.0.0): built from numbers, compared by precedence, printed.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace semver {

struct semver_exception : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The characters that may make up a version and a pre-release identifier.
extern const std::string digits;
extern const std::string identifierCharacters;

// The pieces between '.' characters, empty pieces included.
std::vector<std::string> split(std::string_view text);

struct prerelease_part {
    explicit prerelease_part(std::string_view identifier);

    bool numeric = false;
    std::string text;
    std::uint64_t value = 0;
};

struct prerelease {
    prerelease() = default;
    explicit prerelease(std::vector<prerelease_part> parts);
    static prerelease parse(std::string_view text);

    std::vector<prerelease_part> parts;
    std::string text;
};

struct version {
    version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch,
            std::string_view prereleaseText = {}, std::string_view buildText = {});

    // -1, 0 or 1 as this version comes before, with or after `other`; build text is ignored.
    int compare(const version& other) const;
    std::string to_string() const;

    friend bool operator==(const version& a, const version& b) { return a.compare(b) == 0; }
    friend auto operator<=>(const version& a, const version& b) { return a.compare(b) <=> 0; }

    std::uint64_t major;
    std::uint64_t minor;
    std::uint64_t patch;
    prerelease pre;
    std::string build;
};

} // namespace semver

template <>
struct fmt::formatter<semver::version> : fmt::formatter<std::string_view> {
    auto format(const semver::version& v, fmt::format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(v.to_string(), ctx);
    }
};
