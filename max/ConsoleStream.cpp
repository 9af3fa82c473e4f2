#include "max/ConsoleStream.h"

#include <ios>

namespace kx::utility {

logger::logger(t_object* owner, std::int32_t level) : owner_(owner), level_(level)
{
    stream_ << std::boolalpha;
}

logger& logger::flush()
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        stream_ << '\n';
        stream_.flush();
        text = stream_.str();
        stream_.str({});
    }
    // This module's standard symbols are made during its own static initialisation.
    if (_sym_box != nullptr)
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

} // namespace kx::utility
