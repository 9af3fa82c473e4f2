#include "max/ConsoleStream.h"

#include "max/Symbols.h"
#include "utility/ControlCharacters.h"

#include <algorithm>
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
    const auto writer = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    const auto line = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.writer == writer; });
    if (line != lines_.end())
        line->text += text;
    else
        lines_.push_back({writer, text});
}

logger& logger::flush()
{
    const auto caller = std::this_thread::get_id();
    // The caller's line first, then the lines other threads have not flushed yet.
    std::vector<std::string> posts;
    {
        std::lock_guard lock(mutex_);
        const auto own = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.writer == caller; });
        if (own == lines_.end())
            posts.emplace_back("\n");
        else if (!own->taken || !own->text.empty())
            posts.push_back(std::move(own->text) + '\n');
        if (own != lines_.end())
            lines_.erase(own);
        for (Line& other : lines_) {
            if (other.text.empty())
                continue;
            posts.push_back(std::move(other.text) + '\n');
            other.text.clear();
            other.taken = true;
        }
    }
    if (kx::max::hostSymbolsReady())
        for (const auto& text : posts)
            postAtLevel(owner_, level_, text);
    return *this;
}

logger& logger::logException(const runtime_error_location& e)
{
    // What failed beneath (OpenCV, the device library, the inference runtime) says so in its
    // own words: on the line of this post.
    *this << "Exception: " << escapeLibraryMessage(e.what());
    return flush();
}

void postAtLevel(t_object* owner, std::int32_t level, const std::string& posted)
{
    // Text from outside (a device, a file, a patch) reaches the console as the log file has
    // it: no control character may clear, colour or rewrite the console's lines.
    const std::string text = escapeControlCharactersButLineEnds(posted);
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
        object_error(owner, "%s", escapeControlCharacters(line).c_str());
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
