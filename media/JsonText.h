// Numbers and strings as JSON text, written as the JSON library's compact serialisation
// (nlohmann::json::dump()) writes them, byte for byte, without building its document: the
// tensor documents are written straight to text, and a Max dictionary reads "1.0" as a
// float where "1" would be an int.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::media {

// The room a number's writer needs at `out`: it may store that many bytes there, though no
// number's text is longer than 25 characters.
inline constexpr std::size_t jsonNumberRoom = 40;

// A double as the library writes it: null for NaN and the infinities; otherwise the digits
// of its Grisu2 conversion (which round-trip, though a few are not the shortest that do),
// plainly when the point falls within the first fifteen places ("640.0", "-0.0",
// "0.0001"), else as d.ddde+XX with at least two digits of exponent ("1e+15", "1e-05").
// Returns the end of what it wrote.
char* writeJsonNumber(char* out, double value) noexcept;
// An integer in decimal.
char* writeJsonNumber(char* out, std::int64_t value) noexcept;
char* writeJsonNumber(char* out, std::uint64_t value) noexcept;

// The text in quotes, with '"', '\\' and the control characters escaped (\b, \t, \n, \f,
// \r, else \u00xx) and every other character as it is. A byte that is not UTF-8 where it
// stands, or an unfinished sequence at the end, is written as U+FFFD, as the library does
// when told to replace such bytes (by default it throws).
void appendJsonString(std::string& out, std::string_view text);

} // namespace kx::media
