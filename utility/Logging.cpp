#include "utility/Logging.h"

#include "utility/ControlCharacters.h"
#include "utility/UserFiles.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace kx::utility {
namespace {

// The message with its control characters escaped: a record is one line, so text a device
// sends cannot forge records of its own.
class EscapedPayload : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override
    {
        const std::string text = escapeControlCharacters({message.payload.data(), message.payload.size()});
        out.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<EscapedPayload>(); }
};

} // namespace

std::unique_ptr<spdlog::formatter> oneLineFormatter(const std::string& pattern)
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<EscapedPayload>('*').set_pattern(pattern);
    return formatter;
}

std::optional<std::string> setupLogging()
{
    if (auto current = spdlog::default_logger(); current && current->name() == loggerName)
        return std::nullopt;

    std::vector<spdlog::sink_ptr> sinks;
    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_level(spdlog::level::trace);
    // Standard error gets the message as the log file has it, one line a record.
    console->set_formatter(oneLineFormatter("%d%b %T.%e %4!l %10!n %*"));
    sinks.push_back(console);

    std::optional<std::string> warning;
    try {
        const auto path = userDataPath(logFileName);
        if (path.empty())
            throw spdlog::spdlog_ex("no per-user folder for the log file");
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            path.string(), logFileMaxSize, logFileBackups, false);
        file->set_level(spdlog::level::err);
        file->set_formatter(oneLineFormatter("%Y-%m-%dT%T%z,%l,%n,%*"));
        sinks.push_back(file);
    } catch (const spdlog::spdlog_ex& e) {
        // The library's words quote the path, which comes from the environment.
        warning = fmt::format("Log file unavailable, logging to standard error only: {}",
                              escapeControlCharacters(e.what()));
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
