#include "depthai/device/Version.hpp"

#include <charconv>
#include <stdexcept>

namespace dai {

Version::Version(unsigned major, unsigned minor, unsigned patch) : major_(major), minor_(minor), patch_(patch) {}

Version::Version(const std::string& text) : major_(0), minor_(0), patch_(0)
{
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    unsigned* parts[] = {&major_, &minor_, &patch_};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (cursor == end || *cursor != '.')
                throw std::runtime_error("Cannot parse version: " + text);
            ++cursor;
        }
        auto [next, error] = std::from_chars(cursor, end, *parts[i]);
        if (error != std::errc() || next == cursor)
            throw std::runtime_error("Cannot parse version: " + text);
        cursor = next;
    }
    if (cursor != end)
        throw std::runtime_error("Cannot parse version: " + text);
}

std::string Version::toString() const
{
    return std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
}

} // namespace dai
