// Per-object console streams: text written with << and posted as one console line per
// flush, attributed to the owner's box.
#pragma once

#include "platform/max/MaxApi.h"
#include "utility/Errors.h"

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kx::utility {

class logger {
public:
    enum Level : std::int32_t { post = 0, warning = 1, error = 2, obtrusiveError = 3 };

    // The text of one `stream << a << b ...` statement, formatted apart and added to the
    // stream whole, under one lock, when the statement ends: a flush from another thread
    // never splits it.
    class Record {
    public:
        template <class T>
        Record(logger& stream, const T& first) : stream_(stream)
        {
            text_ << std::boolalpha << first;
        }
        ~Record();
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;

        template <class T>
        Record& operator<<(const T& value)
        {
            text_ << value;
            return *this;
        }

    private:
        logger& stream_;
        std::ostringstream text_;
    };

    logger(t_object* owner, std::int32_t level);
    logger(const logger&) = delete;
    logger& operator=(const logger&) = delete;

    template <class T>
    Record operator<<(const T& value)
    {
        return Record(*this, value);
    }

    // Ends the calling thread's line and posts it once, by level; other levels post nothing.
    // Each thread writes a line of its own: the Max thread's handlers and a bang on the
    // scheduler thread may use one stream at once, and neither's text ends up in the other's
    // post. Text that other threads wrote and have not flushed yet is posted too, each
    // thread's as a post of its own after the caller's, so that nothing written waits for a
    // thread that may never flush; such a thread's own flush then posts nothing more. A
    // thread that wrote nothing posts an empty line. The buffers are emptied either way.
    // Before the host's symbols are fetched (while the library loads) nothing is posted.
    logger& flush();

    // "Exception: " and the text, then a flush.
    logger& logException(const runtime_error_location& e);

    t_object* owner() const noexcept { return owner_; }
    std::int32_t level() const noexcept { return level_; }

private:
    void append(const std::string& text);

    // The text one thread has written since its last flush; `taken` once another thread's
    // flush posted it.
    struct Line {
        std::thread::id writer;
        std::string text;
        bool taken = false;
    };

    t_object* owner_;
    std::int32_t level_;
    // The Max thread may write while a pipeline worker flushes the error stream.
    std::mutex mutex_;
    std::vector<Line> lines_;
};

// Posts `text` on `owner` at `level` with the host's console calls.
void postAtLevel(t_object* owner, std::int32_t level, const std::string& text);

// Posts each line of an exception's text as one error on `owner`; the line breaks are not
// posted, and an empty text posts nothing.
void postErrorLines(t_object* owner, const char* text);

// Posts the exception being handled as errors on `owner`, one per line, the first after
// `context`: its what() text, "out of memory" for std::bad_alloc, "unknown exception" for
// anything else. Never throws, so every handler that keeps exceptions from the host can
// call it from its catch (...).
void postCurrentException(t_object* owner, std::string_view context = {}) noexcept;

} // namespace kx::utility
