// The process logger "kx.oriel": standard error and a rotating log file in the per-user
// folder; the Max console sink is added by the module start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <spdlog/formatter.h>

namespace kx::utility {

inline constexpr const char* loggerName = "kx.oriel";
inline constexpr const char* logFileName = "log.txt";
inline constexpr std::size_t logFileMaxSize = 20480;
inline constexpr std::size_t logFileBackups = 1;

// Installs the logger as spdlog's default; a second call changes nothing. Each record is one
// line, on standard error as in the file (oneLineFormatter). When the log file cannot be
// opened the logger runs on standard error alone and the reason comes back as a warning for
// the caller to post: a missing log file disables nothing.
[[nodiscard]] std::optional<std::string> setupLogging();

// A formatter of spdlog's `pattern` in which "%*" stands for the message with its control
// characters escaped (utility/ControlCharacters.h), so that text a device sends cannot
// forge records of its own: standard error's, the log file's, and the Max console sink's.
std::unique_ptr<spdlog::formatter> oneLineFormatter(const std::string& pattern);

} // namespace kx::utility
