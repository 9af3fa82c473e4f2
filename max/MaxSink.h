// The process logger's Max console sink: one console post per log record, by level.
#pragma once

#include "max/ConsoleStream.h"
#include "utility/ControlCharacters.h"
#include "platform/max/MaxApi.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <string>

namespace spdlog::sinks {

template <class Mutex>
class c74max_sink : public base_sink<Mutex> {
public:
    explicit c74max_sink(t_object* owner = nullptr) : owner_(owner) {}

protected:
    // Called by base_sink::log under its mutex, so records from any thread post one at a time.
    void sink_it_(const details::log_msg& msg) override
    {
        memory_buf_t formatted;
        this->formatter_->format(msg, formatted);
        const std::string text(formatted.data(), formatted.size());
        switch (msg.level) {
        case level::trace:
        case level::debug:
            cpost("%s", kx::utility::escapeControlCharactersButLineEnds(text).c_str());
            break;
        case level::info:
            kx::utility::postAtLevel(owner_, kx::utility::logger::post, text);
            break;
        case level::warn:
            kx::utility::postAtLevel(owner_, kx::utility::logger::warning, text);
            break;
        case level::err:
            kx::utility::postAtLevel(owner_, kx::utility::logger::error, text);
            break;
        case level::critical:
            kx::utility::postAtLevel(owner_, kx::utility::logger::obtrusiveError, text);
            break;
        default:
            break;
        }
    }

    void flush_() override {}

private:
    t_object* owner_;
};

} // namespace spdlog::sinks
