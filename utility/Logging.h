// The process logger "kx.oriel": standard error and a rotating log file in the per-user
// folder; the Max console sink is added by the module start-up.
#pragma once

#include <optional>
#include <string>

namespace kx::utility {

inline constexpr const char* loggerName = "kx.oriel";
inline constexpr const char* logFileName = "log.txt";
inline constexpr std::size_t logFileMaxSize = 20480;
inline constexpr std::size_t logFileBackups = 1;

// Installs the logger as spdlog's default; a second call changes nothing. Each record of
// the file is one line: control characters in a message are escaped (utility/ControlCharacters.h). When the log
// file cannot be opened the logger runs on standard error alone and the reason comes
// back as a warning for the caller to post: a missing log file disables nothing.
[[nodiscard]] std::optional<std::string> setupLogging();

} // namespace kx::utility
