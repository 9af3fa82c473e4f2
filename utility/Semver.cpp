/*
 * Parses pre-release text into validated dot-separated identifiers and orders versions by SemVer
 * precedence: numbers first, then pre-release identifiers, with build text only printed. A part
 * keeps its text for printing and, when numeric, its value for comparing.
 */
#include "utility/Semver.h"

#include <algorithm>

namespace semver {

const std::string digits = "0123456789";
const std::string identifierCharacters =
    digits + "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";

std::vector<std::string> split(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Every '.' ends a piece, so "a..b" gives "a", "" and "b", and the empty piece is rejected
    // later.
    for (std::size_t dot; (dot = text.find('.', start)) != std::string_view::npos; start = dot + 1)
        pieces.emplace_back(text.substr(start, dot - start));
    pieces.emplace_back(text.substr(start));
    return pieces;
}

prerelease_part::prerelease_part(std::string_view identifier)
{
    // This must come before the digit test, which an empty string passes vacuously.
    if (identifier.empty())
        throw semver_exception("Pre-release identity contains an empty part.");
    const std::string t{identifier};
    if (t.find_first_not_of(digits) == std::string::npos) {
        if (t.size() > 1 && t.front() == '0')
            throw semver_exception("Pre-release part '" + t + "' is numeric but contains a leading zero.");
        numeric = true;
        // A number beyond 64 bits makes std::stoull throw std::out_of_range rather than
        // semver_exception.
        value = std::stoull(t);
    } else if (t.find_first_not_of(identifierCharacters) != std::string::npos) {
        throw semver_exception("Pre-release part '" + t + "' contains an invalid character.");
    }
    text = t;
}

prerelease::prerelease(std::vector<prerelease_part> partList) : parts(std::move(partList))
{
    // Rebuilds the text from the parts, joined by '.', so that it matches them.
    for (const auto& part : parts) {
        if (!text.empty())
            text += '.';
        text += part.text;
    }
}

prerelease prerelease::parse(std::string_view text)
{
    // Empty text means no pre-release; split would yield one empty piece, which would throw.
    if (text.empty())
        return {};
    std::vector<prerelease_part> parts;
    for (const auto& piece : split(text))
        parts.emplace_back(piece);
    return prerelease{std::move(parts)};
}

version::version(std::uint64_t majorNumber, std::uint64_t minorNumber, std::uint64_t patchNumber,
                 std::string_view prereleaseText, std::string_view buildText)
    : major(majorNumber), minor(minorNumber), patch(patchNumber),
      pre(prerelease::parse(prereleaseText)), build(buildText)
{
}

namespace {

template <class T> int order(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int comparePart(const prerelease_part& a, const prerelease_part& b)
{
    // Numeric identifiers rank below alphanumeric ones, so "1" comes before "alpha".
    if (a.numeric != b.numeric)
        return a.numeric ? -1 : 1;
    if (a.numeric)
        return order(a.value, b.value);
    // std::string::compare may return any magnitude; clamping keeps the -1, 0 or 1 result.
    return std::clamp(a.text.compare(b.text), -1, 1);
}

} // namespace

int version::compare(const version& other) const
{
    for (int c : {order(major, other.major), order(minor, other.minor), order(patch, other.patch)})
        if (c != 0)
            return c;
    const auto& mine = pre.parts;
    const auto& theirs = other.pre.parts;
    // A version without a pre-release ranks above one with: 1.0.0 > 1.0.0-rc.
    if (mine.empty())
        return theirs.empty() ? 0 : 1;
    if (theirs.empty())
        return -1;
    const std::size_t common = std::min(mine.size(), theirs.size());
    for (std::size_t i = 0; i < common; ++i)
        if (int c = comparePart(mine[i], theirs[i]); c != 0)
            return c;
    // When all shared parts are equal, more parts rank higher, so alpha < alpha.1.
    return order(mine.size(), theirs.size());
}

std::string version::to_string() const
{
    std::string s = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.text.empty())
        s += "-" + pre.text;
    // For example, 1.2.3 with "rc.1" and "b5" prints as "1.2.3-rc.1+b5".
    if (!build.empty())
        s += "+" + build;
    return s;
}

} // namespace semver
