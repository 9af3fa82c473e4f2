// What the process logger writes while a test looks.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace kx::test {

// The lines the process logger writes while it lives.
class LogLines {
public:
    LogLines() { spdlog::default_logger()->sinks().push_back(sink_); }
    ~LogLines() { spdlog::default_logger()->sinks().pop_back(); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    std::vector<std::string> lines() const { return sink_->last_formatted(); }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
};

} // namespace kx::test
