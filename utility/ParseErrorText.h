// Where a parser stopped in a text, and at what, said in a line a person can act on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx::utility {

// For a parser that stopped after reading `bytesRead` bytes of `text` (the byte it stopped
// at is the last one read): "the text is empty", "line L column C: the text ends before
// it is complete", or "line L column C: unexpected 'c'" (a byte outside printable ASCII
// as "byte 0xNN"). Lines and columns count from 1; a column counts bytes.
std::string parseErrorText(std::string_view text, std::size_t bytesRead);

} // namespace kx::utility
