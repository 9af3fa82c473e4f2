// The process logger, for one test, as a logger that records what reaches it; the logger
// in place before is put back afterwards.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "utility/Logging.h"

namespace kx::test {

// One recorded message: its level and its payload text alone, with no time stamp or logger name,
// so a test can compare whole lines with ==.
struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& line)
{
    return out << spdlog::level::to_string_view(line.level).data() << " \"" << line.text << '"';
}

class LogRecorder {
public:
    // The logger that was in place is kept before the replacement is installed, so the destructor
    // can put it back.
    LogRecorder() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>())
    {
        auto logger = std::make_shared<spdlog::logger>(utility::loggerName, sink_);
        // At trace level no message is dropped for its level before it reaches the sink.
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogRecorder() { spdlog::set_default_logger(previous_); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<LogLine> lines() const { return sink_->lines(); }

private:
    // base_sink locks mutex_ around each sink_it_ call, and lines() takes the same mutex, so a
    // copy is never made while another thread is logging.
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<LogLine> lines()
        {
            std::lock_guard lock(mutex_);
            return lines_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override
        {
            lines_.push_back({message.level, std::string(message.payload.begin(), message.payload.end())});
        }
        void flush_() override {}

    private:
        std::vector<LogLine> lines_;
    };

    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

} // namespace kx::test
