#include "utility/Logging.h"

#include "utility/UserFiles.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace kx::utility {

std::optional<std::string> setupLogging()
{
    if (auto current = spdlog::default_logger(); current && current->name() == loggerName)
        return std::nullopt;

    std::vector<spdlog::sink_ptr> sinks;
    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_level(spdlog::level::trace);
    console->set_pattern("%d%b %T.%e %4!l %10!n %v");
    sinks.push_back(console);

    std::optional<std::string> warning;
    try {
        const auto path = userDataPath(logFileName);
        if (path.empty())
            throw spdlog::spdlog_ex("no per-user folder for the log file");
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            path.string(), logFileMaxSize, logFileBackups, false);
        file->set_level(spdlog::level::err);
        file->set_pattern("%Y-%m-%dT%T%z,%l,%n,%v");
        sinks.push_back(file);
    } catch (const spdlog::spdlog_ex& e) {
        warning = fmt::format("Log file unavailable, logging to standard error only: {}", e.what());
    }

    auto logger = std::make_shared<spdlog::logger>(loggerName, sinks.begin(), sinks.end());
    spdlog::set_default_logger(logger);
    spdlog::flush_on(spdlog::level::err);
    spdlog::set_level(spdlog::level::warn);
    if (warning)
        logger->warn(*warning);
    return warning;
}

} // namespace kx::utility
