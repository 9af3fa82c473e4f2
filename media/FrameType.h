// The stream a frame belongs to, as bit flags; a frame set carries the OR of its frames'.
#pragma once

#include "media/ResetOnMove.h"

#include <cstdint>

namespace kx::media {

// Moving from one leaves none (0) behind.
class FrameType {
public:
    constexpr FrameType() noexcept = default;
    constexpr explicit FrameType(std::int32_t flags) noexcept : flags_(flags) {}

    constexpr std::int32_t value() const noexcept { return flags_.get(); }
    // True when the two share a bit: (depth | color).any(color) is 3 & 2, so true; any(none) is
    // always false.
    constexpr bool any(FrameType flags) const noexcept { return (value() & flags.value()) != 0; }

    constexpr FrameType& operator|=(FrameType other) noexcept
    {
        // Assigns a new wrapper that holds the OR rather than changing the held value in place;
        // depth |= color leaves 3.
        flags_ = ResetOnMove<std::int32_t, 0>(value() | other.value());
        return *this;
    }
    // a is taken by value, so the OR lands in that copy and neither operand changes.
    friend constexpr FrameType operator|(FrameType a, FrameType b) noexcept { return a |= b; }
    // Compares the whole bit pattern, so depth | color is not equal to depth; FrameSetStore's
    // completeness test relies on this exact match.
    friend constexpr bool operator==(const FrameType&, const FrameType&) noexcept = default;

    static const FrameType none;
    static const FrameType depth;
    static const FrameType color;
    static const FrameType ir;
    static const FrameType player;
    static const FrameType pointcloud;
    static const FrameType body;
    static const FrameType disparity;
    static const FrameType rectified_right;
    static const FrameType initial_depth;
    static const FrameType inference_tensor;

private:
    ResetOnMove<std::int32_t, 0> flags_;
};

// Each stream is a single bit, from 1 through 512, so ORs of different streams never collide.
inline constexpr FrameType FrameType::none{0};
inline constexpr FrameType FrameType::depth{1};
inline constexpr FrameType FrameType::color{2};
inline constexpr FrameType FrameType::ir{4};
inline constexpr FrameType FrameType::player{8};
inline constexpr FrameType FrameType::pointcloud{16};
inline constexpr FrameType FrameType::body{32};
inline constexpr FrameType FrameType::disparity{64};
inline constexpr FrameType FrameType::rectified_right{128};
inline constexpr FrameType FrameType::initial_depth{256};
inline constexpr FrameType FrameType::inference_tensor{512};

} // namespace kx::media
