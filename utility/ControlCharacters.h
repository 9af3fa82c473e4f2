// Text from outside (a device, a file) made safe for a one-line record: control characters
// written as escapes, so that such text can never start a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace kx::utility {

// The C0 controls and DEL.
bool isControlCharacter(char c) noexcept;

// The text with each control character escaped: "\n", "\r", "\t", others "\xNN" (two
// upper-case hexadecimal digits). Everything else, bytes above 0x7F included, stays.
std::string escapeControlCharacters(std::string_view text);

// The same with line ends kept, for a text whose lines are meant: a console post of several
// lines, in which no terminal control or carriage return may hide or forge one.
std::string escapeControlCharactersButLineEnds(std::string_view text);

} // namespace kx::utility
