#include "utility/ProgressDialog.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kx::utility {
namespace {

class LoggerProgressSink final : public ProgressSink {
public:
    void setTitle(std::string_view title) override { title_ = title; }

    void setLine(int line, std::string_view text) override
    {
        std::string& stored = line == 1 ? line1_ : line2_;
        if (stored == text)
            return;
        stored = text;
        // A dialog shows a line with the progress set after it; the log writes each step
        // after that progress, so that a step is read after the percentage it came at.
        if (started_ && line == 2)
            steps_.push_back(stored);
    }

    void setCancelMessage(std::string_view) override {}

    void start() override
    {
        started_ = true;
        log(line2_);
    }

    void setProgress(std::uint64_t completed, std::uint64_t total) override
    {
        // In floating point: any total, however large, gives a percentage of 0 to 100.
        const auto percent = total == 0 ? std::uint64_t{0}
                                        : static_cast<std::uint64_t>(
                                              static_cast<double>(std::min(completed, total)) * 100.0 /
                                              static_cast<double>(total));
        if (lastPercent_ && *lastPercent_ / 10 == percent / 10 && steps_.empty())
            return;
        lastPercent_ = percent;
        log(std::to_string(percent) + "%");
        logSteps();
    }

    bool hasUserCancelled() override { return false; }

    void stop() override
    {
        logSteps();
        started_ = false;
    }

private:
    // Line 1 names the operation; the title stands in without one.
    void log(const std::string& text) const
    {
        const std::string& name = line1_.empty() ? title_ : line1_;
        if (text.empty())
            spdlog::warn("{}", name);
        else
            spdlog::warn("{}: {}", name, text);
    }

    void logSteps()
    {
        for (const std::string& step : steps_)
            log(step);
        steps_.clear();
    }

    std::string title_;
    std::string line1_;
    std::string line2_;
    bool started_ = false;
    // Each text line 2 took since the last percentage written, in order, not yet written.
    std::vector<std::string> steps_;
    std::optional<std::uint64_t> lastPercent_;
};

} // namespace

std::unique_ptr<ProgressSink> makeLoggerProgressSink() { return std::make_unique<LoggerProgressSink>(); }

ProgressDialog::ProgressDialog(std::unique_ptr<ProgressSink> sink, std::string_view title, std::string_view line1,
                               std::string_view line2, std::string_view cancelMessage)
    : sink_(std::move(sink))
{
    if (!sink_)
        throw std::invalid_argument("A progress dialog needs somewhere to show its progress");
    if (!title.empty())
        sink_->setTitle(title);
    if (!line1.empty())
        sink_->setLine(1, line1);
    if (!line2.empty())
        sink_->setLine(2, line2);
    if (!cancelMessage.empty())
        sink_->setCancelMessage(cancelMessage);
    sink_->start();
}

ProgressDialog::~ProgressDialog()
{
    std::lock_guard lock(mutex_);
    try {
        sink_->stop();
    } catch (...) {
        // Closing a display has nothing to report that the operation did not.
    }
}

void ProgressDialog::setLine(int line, std::string_view text)
{
    std::lock_guard lock(mutex_);
    sink_->setLine(line, text);
}

void ProgressDialog::setProgress(std::uint64_t completed, std::uint64_t total)
{
    std::lock_guard lock(mutex_);
    sink_->setProgress(completed, total);
}

bool ProgressDialog::hasUserCancelled()
{
    std::lock_guard lock(mutex_);
    return sink_->hasUserCancelled();
}

} // namespace kx::utility
