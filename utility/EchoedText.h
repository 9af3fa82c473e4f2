// Text from outside as a message repeats it (a patch's atoms, a model's names): long enough to
// recognise, short enough for one console line, however much was sent, and on that line alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx::utility {

// The most characters of a patch's text a message repeats.
inline constexpr std::size_t echoedCharacters = 256;

// `text` whole when it holds at most echoedCharacters characters (UTF-8 code points);
// otherwise its first echoedCharacters characters followed by "...". A character is never
// split, and what is kept is escaped as escapeControlCharacters does (utility/ControlCharacters.h).
std::string echoed(std::string_view text);

} // namespace kx::utility
