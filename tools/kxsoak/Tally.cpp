/*
 * Counts events by section and name in a nested map guarded by one mutex, so any thread may add
 * while another reads totals or prints. print lists each section with its sum, then its rows by
 * falling count. textKind builds a row name from a message by replacing each number with #.
 */
#include "tools/kxsoak/Tally.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kxsoak {

void Tally::add(const std::string& section, const std::string& what, std::uint64_t n)
{
    std::lock_guard lock(mutex_);
    counts_[section][what] += n;
}

std::uint64_t Tally::get(const std::string& section, const std::string& what) const
{
    std::lock_guard lock(mutex_);
    const auto s = counts_.find(section);
    if (s == counts_.end())
        return 0;
    const auto w = s->second.find(what);
    return w == s->second.end() ? 0 : w->second;
}

std::uint64_t Tally::total(const std::string& section) const
{
    std::lock_guard lock(mutex_);
    std::uint64_t sum = 0;
    if (const auto s = counts_.find(section); s != counts_.end())
        for (const auto& [what, n] : s->second)
            sum += n;
    return sum;
}

void Tally::print(std::ostream& out) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [section, counts] : counts_) {
        std::uint64_t sum = 0;
        std::vector<std::pair<std::string, std::uint64_t>> rows(counts.begin(), counts.end());
        for (const auto& row : rows)
            sum += row.second;
        // Stable, so rows with equal counts keep the order in which the map yields them.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        out << section << ": " << sum << '\n';
        for (const auto& [what, n] : rows)
            out << "  " << n << "  " << what << '\n';
    }
}

std::string textKind(const std::string& text)
{
    constexpr std::size_t longest = 160;
    std::string kind;
    // The 160 limit counts output characters, so a long message is cut and its variants still
    // share one row.
    for (std::size_t i = 0; i < text.size() && kind.size() < longest;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A minus starts a number only before a digit and not after a letter or digit: "a-1" gives
        // "a-#", while " -3.5e-2 ms" gives " # ms".
        if (std::isdigit(c) || (c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
                                (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))))) {
            // A number: sign, digits, a fraction, an exponent, or a run of hexadecimal digits.
            ++i;
            // Hexadecimal letters are consumed too, so "0x1F" gives "#x#".
            while (i < text.size() && (std::isxdigit(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                                       ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E'))))
                ++i;
            kind += '#';
        } else if (c == '\n') {
            ++i;
        } else {
            kind += text[i++];
        }
    }
    return kind;
}

} // namespace kxsoak
