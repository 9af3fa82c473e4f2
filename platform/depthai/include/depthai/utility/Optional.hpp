// The library's optional type: callers name it tl::optional, the standard one serves.
#pragma once

#include <optional>

namespace tl {
template <class T>
using optional = std::optional<T>;
inline constexpr std::nullopt_t nullopt = std::nullopt;
} // namespace tl
