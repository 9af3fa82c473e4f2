// A progress display for long operations that must not be interrupted: a title, two lines
// of text and a percentage. The dialog owns where its operations go (a sink), shows it
// while it lives and stops it when it goes; its calls may come from any thread, one at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kx::utility {

// Where a progress dialog's operations end up: the process logger, or a record in tests.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setTitle(std::string_view title) = 0;
    // Line 1 or 2.
    virtual void setLine(int line, std::string_view text) = 0;
    virtual void setCancelMessage(std::string_view text) = 0;
    virtual void start() = 0;
    virtual void setProgress(std::uint64_t completed, std::uint64_t total) = 0;
    virtual bool hasUserCancelled() = 0;
    virtual void stop() = 0;
};

// Writes the dialog through the process logger, at warning level so that it reaches the
// console: the title with both lines when it starts, the percentage at every tenth and
// whenever line 2 changed since, and each later text of line 2, in order, after the
// percentage that follows it (or when the dialog stops), as a step comes at its percentage.
// Line 1 names the operation in every line written after it changes. A log cannot be
// cancelled.
std::unique_ptr<ProgressSink> makeLoggerProgressSink();

class ProgressDialog {
public:
    // Sets the title, lines and cancel message that are not empty, then starts the sink.
    ProgressDialog(std::unique_ptr<ProgressSink> sink, std::string_view title, std::string_view line1,
                   std::string_view line2, std::string_view cancelMessage);
    // Stops the sink; what the sink throws then is dropped.
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    void setLine(int line, std::string_view text);
    void setProgress(std::uint64_t completed, std::uint64_t total);
    bool hasUserCancelled();

private:
    // One report comes from a device library's thread while the owner's thread waits.
    std::mutex mutex_;
    std::unique_ptr<ProgressSink> sink_;
};

} // namespace kx::utility
