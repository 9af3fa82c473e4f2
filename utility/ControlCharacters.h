// Text from outside (a model's names, the inference runtime's messages, paths, what a device or
// a patch sends) is escaped where it enters a message, so that it can never start a line of
// its own, nor clear, colour or rewrite the console's and the log file's lines. The system's
// own messages may then keep line ends of their own.
#pragma once

#include <string>
#include <string_view>

namespace kx::utility {

// The C0 controls and DEL.
bool isControlCharacter(char c) noexcept;

// The text with what no line may hold escaped:
// - line feed, carriage return and tab as "\n", "\r", "\t"; the other C0 controls and DEL as
//   "\xNN" (two upper-case hexadecimal digits);
// - the C1 controls (U+0080 to U+009F, as UTF-8) as "\uNNNN";
// - each byte that is no part of well-formed UTF-8 (a stray continuation byte, a sequence cut
//   short, an overlong form, a surrogate, a value past U+10FFFF) as "\xNN".
// Everything else stays as it is: printable ASCII, the backslash, and every character from
// U+00A0 on, so that names in any script stay readable. Escaping an escaped text changes
// nothing.
std::string escapeControlCharacters(std::string_view text);

// The same with line ends kept, for a text whose lines are meant: a console post of several
// lines, in which no terminal control or carriage return may hide or forge one.
std::string escapeControlCharactersButLineEnds(std::string_view text);

// A library's message (a dependency's exception text, the loader's words) as part of one line:
// the line ends it closes with dropped, as OpenCV closes each of its messages with one, and the
// rest escaped as escapeControlCharacters does.
std::string escapeLibraryMessage(std::string_view text);

} // namespace kx::utility
