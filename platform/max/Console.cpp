// The console: printf-style posts from any thread, kept verbatim and whole.
#include "platform/max/Console.h"

#include "platform/max/EventText.h"
#include "platform/max/Objects.h"
#include "platform/max/Recorder.h"
#include "platform/max/Threads.h"

#include <cstdio>
#include <vector>

namespace kxhost {

// Measures with a null buffer first, then formats into a buffer one larger for the terminator; a
// null format, an empty result or a formatting error (negative length) gives an empty string.
std::string formatText(const char* fmt, va_list args)
{
    if (!fmt)
        return {};
    va_list measure;
    // The measuring pass consumes a va_list, so it runs on a copy and the original stays usable
    // for the second pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (length <= 0)
        return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
    // Built from the measured length, so the terminator is not part of the string.
    return std::string(buffer.data(), static_cast<size_t>(length));
}

void recordPost(PostLevel level, const t_object* owner, std::string text)
{
    Event event;
    event.kind = EventKind::post;
    event.thread = threadName();
    event.owner = owner;
    // An owner whose class name is unknown shows as "-", the same as a post with no owner.
    t_symbol* cls = owner ? classNameOf(owner) : nullptr;
    event.ownerClass = cls ? cls->s_name : "-";
    event.level = level;
    event.text = std::move(text);
    // Rendered while the event is still held here, before it is moved into the recorder.
    event.line = renderLine(event);
    recorder().record(std::move(event));
}

void hostError(const std::string& text)
{
    recordPost(PostLevel::error, nullptr, "kxhost: " + text);
}

} // namespace kxhost

// Expands inside a variadic function body and needs its last named parameter to be called fmt;
// va_end runs once the text has been copied out.
#define KXHOST_POST(level, owner)                                                                  \
    va_list args;                                                                                  \
    va_start(args, fmt);                                                                           \
    std::string text = kxhost::formatText(fmt, args);                                              \
    va_end(args);                                                                                  \
    kxhost::recordPost(level, owner, std::move(text))

extern "C" {

void post(const char* fmt, ...)
{
    KXHOST_POST(kxhost::PostLevel::post, nullptr);
}

void cpost(const char* fmt, ...)
{
    KXHOST_POST(kxhost::PostLevel::system, nullptr);
}

void object_post(t_object* x, const char* fmt, ...)
{
    KXHOST_POST(kxhost::PostLevel::post, x);
}

void object_warn(t_object* x, const char* fmt, ...)
{
    KXHOST_POST(kxhost::PostLevel::warn, x);
}

void object_error(t_object* x, const char* fmt, ...)
{
    KXHOST_POST(kxhost::PostLevel::error, x);
}

void object_error_obtrusive(t_object* x, const char* fmt, ...)
{
    KXHOST_POST(kxhost::PostLevel::obtrusive, x);
}

} // extern "C"
