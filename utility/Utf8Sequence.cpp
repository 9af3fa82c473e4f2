/*
 * The lead byte fixes the sequence length and the allowed range of the second byte. Later bytes
 * are accepted until one is out of range or the text ends. front() is read unchecked, so the text
 * must not be empty.
 */
#include "utility/Utf8Sequence.h"

namespace kx::utility {

Utf8Sequence utf8SequenceAt(std::string_view text) noexcept
{
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80)
        return {1, true};
    // The sequence's length and the range of its second byte; any later byte is 0x80 to 0xBF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs a second byte of A0 or more, which excludes overlong forms; ED stops at 9F,
        // which excludes surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs 90 or more, which excludes overlong forms; F4 stops at 8F, which keeps the
        // result within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    std::size_t taken = 1;
    for (; taken < length && taken < text.size(); ++taken) {
        const auto next = static_cast<unsigned char>(text[taken]);
        if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF))
            break;
    }
    // For example, "E2 82" alone gives a length of 2 that is not well-formed.
    return {taken, taken == length};
}

} // namespace kx::utility
