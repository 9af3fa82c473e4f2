// The system's own exception types.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace kx::utility {

// The default text of the error types below: an empty view with no data behind it.
constexpr std::string_view emptyMessage() noexcept { return {}; }

// A runtime error that also remembers where it was caught, so a failure raised on a
// pipeline worker can be reported with its origin on the Max thread. The location is
// never part of what().
class runtime_error_location : public std::runtime_error {
public:
    runtime_error_location(const std::exception& cause, const std::source_location& where);
    runtime_error_location(std::string_view prefix, const std::exception& cause,
                           const std::source_location& where);

    const std::source_location& location() const noexcept { return location_; }

private:
    std::source_location location_;
};

} // namespace kx::utility

namespace kx {

// A failed step of a hash computation.
class HashError : public std::runtime_error {
public:
    explicit HashError(std::string_view text = utility::emptyMessage());
};

// An environment variable that could not be read or written. Its code is always
// permission_denied, whatever the failing call reported.
class EnvVarError : public std::system_error {
public:
    explicit EnvVarError(std::string_view text = utility::emptyMessage());
};

} // namespace kx
