/*
 * Builds the texts of the system's exceptions: withSuffix joins a caller's text to a fixed suffix,
 * and the location error keeps a cause's what(), optionally behind a prefix.
 */
#include "utility/Errors.h"

#include <fmt/format.h>

#include <string>

namespace kx::utility {
namespace {

std::string withSuffix(std::string_view text, std::string_view suffix)
{
    // An empty text gives the suffix alone; "read" gives "read: hash error".
    return text.empty() ? std::string{suffix} : fmt::format("{}: {}", text, suffix);
}

} // namespace

runtime_error_location::runtime_error_location(const std::exception& cause,
                                               const std::source_location& where)
    : std::runtime_error(cause.what()), location_(where)
{
}

// The prefix is put directly before the cause's text, with nothing between them.
runtime_error_location::runtime_error_location(std::string_view prefix, const std::exception& cause,
                                               const std::source_location& where)
    : std::runtime_error(fmt::format("{}{}", prefix, cause.what())), location_(where)
{
}

} // namespace kx::utility

namespace kx {

HashError::HashError(std::string_view text)
    : std::runtime_error(utility::withSuffix(text, "hash error"))
{
}

EnvVarError::EnvVarError(std::string_view text)
    : std::system_error(std::make_error_code(std::errc::permission_denied),
                        utility::withSuffix(text, "environment variable error"))
{
}

} // namespace kx
