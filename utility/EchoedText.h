// A patch's own text as a message repeats it: long enough to recognise, short enough for one
// console line, however much the patch sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx::utility {

// The most characters of a patch's text a message repeats.
inline constexpr std::size_t echoedCharacters = 256;

// `text` unchanged when it holds at most echoedCharacters characters (UTF-8 code points);
// otherwise its first echoedCharacters characters followed by "...". A character is never
// split.
std::string echoed(std::string_view text);

} // namespace kx::utility
