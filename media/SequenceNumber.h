// The key of a synchronised frame set: for device frames, the count of the device time
// stamp that all frames of the set share.
#pragma once

#include "media/ResetOnMove.h"

#include <compare>
#include <cstdint>

namespace kx::media {

// Default 0; moving from one leaves 0 behind.
class SequenceNumber {
public:
    constexpr SequenceNumber() noexcept = default;
    constexpr explicit SequenceNumber(std::int64_t key) noexcept : key_(key) {}

    constexpr std::int64_t count() const noexcept { return key_.get(); }
    friend constexpr auto operator<=>(const SequenceNumber&, const SequenceNumber&) noexcept = default;

private:
    ResetOnMove<std::int64_t, 0> key_;
};

} // namespace kx::media
