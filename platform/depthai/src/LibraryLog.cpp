/*
 * libraryLog returns one process-wide logger. It reuses a logger already registered under the
 * library's name; otherwise it makes a standard-error logger at warn level and registers it.
 */
#include "LibraryLog.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace dai {

spdlog::logger& libraryLog()
{
    // The static is set up once, on first use and safely across threads. Later calls return the
    // same logger.
    static const std::shared_ptr<spdlog::logger> logger = [] {
        if (auto existing = spdlog::get(libraryLoggerName))
            return existing;
        auto made = std::make_shared<spdlog::logger>(libraryLoggerName,
                                                     std::make_shared<spdlog::sinks::stderr_sink_mt>());
        made->set_level(spdlog::level::warn);
        spdlog::register_logger(made);
        return made;
    }();
    return *logger;
}

} // namespace dai
