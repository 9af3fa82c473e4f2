// The soak's counts, kept from the main and the scheduler thread and printed at the end.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

namespace kxsoak {

class Tally {
public:
    // Adds `n` to a count in a section ("sets", "faults survived", ...).
    void add(const std::string& section, const std::string& what, std::uint64_t n = 1);
    std::uint64_t get(const std::string& section, const std::string& what) const;
    std::uint64_t total(const std::string& section) const;
    // Every section, in order of name, each count on its own line, the largest first.
    void print(std::ostream& out) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, std::uint64_t>> counts_;
};

// A posted text with its numbers and hexadecimal identifiers replaced by "#", so that texts
// which differ only in a value count together; a long text is cut at 160 characters.
std::string textKind(const std::string& text);

} // namespace kxsoak
