// Bytes as Base64 text (RFC 4648), on one line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kx {

// The standard alphabet with "=" padding and no line breaks. With `urlSafe` "+" becomes "-"
// and "/" becomes "_"; with `stripPadding` the trailing "=" are removed.
std::string base64UrlEncode(std::span<const std::uint8_t> bytes, bool urlSafe, bool stripPadding);

} // namespace kx
