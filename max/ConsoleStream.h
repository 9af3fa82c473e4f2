// Per-object console streams: text written with << and posted as one console line per
// flush, attributed to the owner's box.
#pragma once

#include "platform/max/MaxApi.h"
#include "utility/Errors.h"

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>

namespace kx::utility {

class logger {
public:
    enum Level : std::int32_t { post = 0, warning = 1, error = 2, obtrusiveError = 3 };

    logger(t_object* owner, std::int32_t level);
    logger(const logger&) = delete;
    logger& operator=(const logger&) = delete;

    template <class T>
    logger& operator<<(const T& value)
    {
        std::lock_guard lock(mutex_);
        stream_ << value;
        return *this;
    }

    // Ends the line and posts the whole buffered text once, by level; other levels post
    // nothing. The buffer is emptied either way. Before the host's symbols exist (during
    // load) nothing is posted.
    logger& flush();

    // "Exception: " and the text, then a flush.
    logger& logException(const runtime_error_location& e);

    t_object* owner() const noexcept { return owner_; }
    std::int32_t level() const noexcept { return level_; }

private:
    t_object* owner_;
    std::int32_t level_;
    // The Max thread may write while a pipeline worker flushes the error stream.
    std::mutex mutex_;
    std::stringstream stream_;
};

// Posts `text` on `owner` at `level` with the host's console calls.
void postAtLevel(t_object* owner, std::int32_t level, const std::string& text);

// Posts each line of an exception's text as one error on `owner`; the line breaks are not
// posted, and an empty text posts nothing.
void postErrorLines(t_object* owner, const char* text);

} // namespace kx::utility
