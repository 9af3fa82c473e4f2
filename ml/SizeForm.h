// Two integers written as one word, as in 256x160, 256*160 or -5x-5.
#pragma once

#include "media/SizeBase.h"

#include <optional>
#include <string_view>

namespace kx {

// The two integers when the whole text has the form "(-?\d+)[^0-9.](-?\d+)(?:\s.*)?" (as an
// ECMAScript regular expression: any one character but a digit or a full stop between the
// numbers; whitespace and then anything but a line break may follow) and both numbers fit
// in 32 bits; nothing otherwise. Linear in the text's length, for any length.
std::optional<media::SizeBase<int>> parseSizeForm(std::string_view text);

} // namespace kx
