// The library's optional: its own type, with the usual interface.
#include "depthai-shared/common/optional.hpp"

#include <optional>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "depthai/device/Version.hpp"

namespace {

using Held = tl::optional<dai::Version>;

// Neither way round, neither implicitly nor explicitly: code that names the standard type for
// what the library returns does not build, as it does not against the vendor's library.
static_assert(!std::is_convertible_v<Held, std::optional<dai::Version>>);
static_assert(!std::is_constructible_v<std::optional<dai::Version>, Held>);
static_assert(!std::is_convertible_v<std::optional<dai::Version>, Held>);
static_assert(!std::is_constructible_v<Held, std::optional<dai::Version>>);
static_assert(!std::is_assignable_v<Held&, std::optional<dai::Version>>);
static_assert(!std::is_constructible_v<Held, std::nullopt_t>);
static_assert(std::is_convertible_v<dai::Version, Held>);
static_assert(std::is_convertible_v<tl::nullopt_t, Held>);
// No silent truth value.
static_assert(!std::is_convertible_v<Held, bool>);

TEST(Optional, EmptyAndHolding)
{
    Held empty;
    EXPECT_FALSE(empty.has_value());
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty.value(), tl::bad_optional_access);
    EXPECT_EQ(empty.value_or(dai::Version(0, 0, 1)), dai::Version(0, 0, 1));
    EXPECT_TRUE(empty == tl::nullopt);
    EXPECT_FALSE(empty == dai::Version(0, 0, 1));

    Held held = dai::Version(0, 0, 28);
    EXPECT_TRUE(held.has_value());
    EXPECT_TRUE(held);
    EXPECT_EQ(held.value(), dai::Version(0, 0, 28));
    EXPECT_EQ(held->toString(), "0.0.28");
    EXPECT_EQ((*held).toString(), "0.0.28");
    EXPECT_EQ(held.value_or(dai::Version(0, 0, 1)), dai::Version(0, 0, 28));
    EXPECT_TRUE(held == dai::Version(0, 0, 28));
    EXPECT_TRUE(dai::Version(0, 0, 28) == held);
    EXPECT_TRUE(held != tl::nullopt);
    EXPECT_TRUE(held != empty);
    EXPECT_TRUE(held == Held(dai::Version(0, 0, 28)));

    held = tl::nullopt;
    EXPECT_EQ(held, empty);
    held.emplace(1, 2, 3);
    EXPECT_EQ(held, dai::Version(1, 2, 3));
    held.reset();
    EXPECT_FALSE(held);
}

TEST(Optional, MovesItsValueOut)
{
    tl::optional<std::string> text = std::string(64, 'x');
    const std::string moved = std::move(text).value();
    EXPECT_EQ(moved, std::string(64, 'x'));
    EXPECT_EQ(tl::optional<std::string>().value_or("none"), "none");
    EXPECT_EQ(tl::make_optional(std::string("a")), std::string("a"));
}

} // namespace
