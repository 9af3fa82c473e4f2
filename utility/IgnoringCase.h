// Texts compared as a patch means them: letters in either case are the same.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kx::utility {

// Characters compared after upper-casing with the global locale's classification.
inline bool sameLetterIgnoringCase(char x, char y)
{
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameLetterIgnoringCase);
}

inline bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), sameLetterIgnoringCase) != text.end();
}

} // namespace kx::utility
