#include "max/ConsoleStream.h"

#include "max/Symbols.h"

#include <exception>
#include <new>

namespace kx::utility {
namespace {

// The text of the exception being handled.
std::string currentExceptionText()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace

logger::Record::~Record()
{
    try {
        stream_.append(text_.str());
    } catch (...) {
        // A text that cannot be kept is dropped rather than thrown out of a destructor.
    }
}

logger::logger(t_object* owner, std::int32_t level) : owner_(owner), level_(level) {}

void logger::append(const std::string& text)
{
    std::lock_guard lock(mutex_);
    buffer_ += text;
}

logger& logger::flush()
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        buffer_ += '\n';
        text.swap(buffer_);
    }
    if (kx::max::hostSymbolsReady())
        postAtLevel(owner_, level_, text);
    return *this;
}

logger& logger::logException(const runtime_error_location& e)
{
    *this << "Exception: " << e.what();
    return flush();
}

void postAtLevel(t_object* owner, std::int32_t level, const std::string& text)
{
    switch (level) {
    case logger::post:
        object_post(owner, "%s", text.c_str());
        break;
    case logger::warning:
        object_warn(owner, "%s", text.c_str());
        break;
    case logger::error:
        object_error(owner, "%s", text.c_str());
        break;
    case logger::obtrusiveError:
        object_error_obtrusive(owner, "%s", text.c_str());
        break;
    default:
        break;
    }
}

void postErrorLines(t_object* owner, const char* text)
{
    std::istringstream lines{text};
    for (std::string line; std::getline(lines, line);)
        object_error(owner, "%s", line.c_str());
}

void postCurrentException(t_object* owner, std::string_view context) noexcept
{
    try {
        std::string text(context);
        text += currentExceptionText();
        postErrorLines(owner, text.c_str());
    } catch (...) {
        object_error(owner, "%s", "out of memory");
    }
}

} // namespace kx::utility
