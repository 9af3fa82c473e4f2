// A plain value that a move leaves at its empty value, so a moved-from frame can never be
// mistaken for the frame it was (same format, stream or key).
#pragma once

#include <compare>
#include <utility>

namespace kx::media {

template <class T, T Empty>
class ResetOnMove {
public:
    constexpr ResetOnMove() noexcept = default;
    constexpr explicit ResetOnMove(T value) noexcept : value_(value) {}
    constexpr ResetOnMove(const ResetOnMove&) noexcept = default;
    constexpr ResetOnMove(ResetOnMove&& other) noexcept : value_(std::exchange(other.value_, Empty)) {}
    constexpr ResetOnMove& operator=(const ResetOnMove&) noexcept = default;
    constexpr ResetOnMove& operator=(ResetOnMove&& other) noexcept
    {
        if (this != &other)
            value_ = std::exchange(other.value_, Empty);
        return *this;
    }

    constexpr T get() const noexcept { return value_; }
    friend constexpr auto operator<=>(const ResetOnMove&, const ResetOnMove&) noexcept = default;

private:
    T value_ = Empty;
};

} // namespace kx::media
