// Well-formed UTF-8, by the Unicode standard's table of well-formed byte sequences: no
// overlong forms, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace kx::utility {

struct Utf8Sequence {
    std::size_t length; // at least 1
    bool wellFormed;
};

// The character that `text` (not empty) starts with, when its bytes are well-formed UTF-8;
// otherwise the longest start of one that they are (at least the first byte), which is no
// character: the byte that broke the sequence starts the next one.
Utf8Sequence utf8SequenceAt(std::string_view text) noexcept;

} // namespace kx::utility
