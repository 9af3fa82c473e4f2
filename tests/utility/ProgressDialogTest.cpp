// The progress dialog: what it hands its sink and in which order, that it always stops,
// that reports from several threads reach the sink one at a time, and what the process
// logger shows by default.
#include "support/ProgressRecord.h"
#include "utility/ProgressDialog.h"
#include "utility/Logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using kx::test::ProgressEvent;
using kx::test::ProgressRecord;
using kx::utility::ProgressDialog;
using Kind = ProgressEvent::Kind;

std::vector<std::pair<Kind, std::string>> shape(const ProgressRecord& record)
{
    std::vector<std::pair<Kind, std::string>> found;
    for (const auto& e : record.events())
        found.emplace_back(e.kind, e.kind == Kind::progress ? std::to_string(e.completed) : e.text);
    return found;
}

TEST(ProgressDialog, SetsWhatIsGivenStartsAndStopsWhenItGoes)
{
    ProgressRecord record;
    {
        ProgressDialog dialog(record.sink(), "kx.oriel", "Firmware update", "Preparing", "");
        dialog.setLine(2, "Updating");
        dialog.setProgress(35, 100);
        EXPECT_FALSE(dialog.hasUserCancelled());
    }
    const std::vector<std::pair<Kind, std::string>> expected{
        {Kind::title, "kx.oriel"}, {Kind::line, "Firmware update"}, {Kind::line, "Preparing"}, {Kind::start, ""},
        {Kind::line, "Updating"},  {Kind::progress, "35"},          {Kind::stop, ""}};
    EXPECT_EQ(shape(record), expected) << "the empty cancel message is not set";
    EXPECT_TRUE(record.startedThenStopped());
}

TEST(ProgressDialog, StopsWhenTheOperationFails)
{
    ProgressRecord record;
    try {
        ProgressDialog dialog(record.sink(), "", "", "", "Cancelling");
        dialog.setProgress(5, 100);
        throw std::runtime_error("device lost");
    } catch (const std::runtime_error&) {
    }
    ASSERT_FALSE(record.events().empty());
    EXPECT_EQ(record.events().front().kind, Kind::cancelMessage);
    EXPECT_TRUE(record.startedThenStopped());
    EXPECT_THROW(ProgressDialog(nullptr, "t", "", "", ""), std::invalid_argument);
}

// Reports from other threads while the owner's thread reports too: every one arrives, whole.
TEST(ProgressDialog, ReportsFromSeveralThreadsReachTheSinkOneAtATime)
{
    constexpr int threads = 4;
    constexpr int reports = 500;
    ProgressRecord record;
    {
        ProgressDialog dialog(record.sink(), "t", "l1", "l2", "");
        std::vector<std::thread> reporters;
        for (int t = 0; t < threads; ++t)
            reporters.emplace_back([&dialog, t] {
                for (int i = 0; i < reports; ++i) {
                    dialog.setLine(2, "thread " + std::to_string(t));
                    dialog.setProgress(static_cast<std::uint64_t>(i % 101), 100);
                }
            });
        for (int i = 0; i < reports; ++i)
            dialog.hasUserCancelled();
        for (auto& r : reporters)
            r.join();
    }
    std::size_t progress = 0;
    for (const auto& e : record.events())
        progress += e.kind == Kind::progress;
    EXPECT_EQ(progress, static_cast<std::size_t>(threads * reports));
    EXPECT_TRUE(record.startedThenStopped());
}

class Lines : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& m) override
    {
        lines.emplace_back(m.level, std::string(m.payload.begin(), m.payload.end()));
    }
    void flush_() override {}
};

// The process logger's warnings, kept while the fixture lives, the previous logger put back
// after it.
class ProcessLogger : public ::testing::Test {
protected:
    ProcessLogger()
    {
        auto logger = std::make_shared<spdlog::logger>(kx::utility::loggerName, lines);
        logger->set_level(spdlog::level::warn);
        spdlog::set_default_logger(logger);
    }
    ~ProcessLogger() override { spdlog::set_default_logger(previous); }

    // The texts written, each checked to be a warning.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> found;
        for (const auto& [level, text] : lines->lines) {
            EXPECT_EQ(level, spdlog::level::warn) << text;
            found.push_back(text);
        }
        return found;
    }

    std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
};

TEST_F(ProcessLogger, ShowsTheLinesAndEveryTenthPercentOfADialog)
{
    {
        ProgressDialog dialog(kx::utility::makeLoggerProgressSink(), "kx.oriel", "Firmware update", "Preparing", "");
        dialog.setProgress(5, 100);
        for (std::uint64_t p : {15, 16, 19, 25})
            dialog.setProgress(p, 100);
        dialog.setLine(2, "Updating");
        dialog.setLine(2, "Updating");
        dialog.setProgress(27, 100);
        dialog.setProgress(1, 0);
        dialog.setProgress(~std::uint64_t{0}, ~std::uint64_t{0});
        // The last step at 100 comes after it; a line with no progress after it, at the stop.
        dialog.setLine(2, "Firmware update success");
        dialog.setProgress(100, 100);
        dialog.setLine(2, "Closing");
        EXPECT_FALSE(dialog.hasUserCancelled());
    }
    const std::vector<std::string> expected{
        "Firmware update: Preparing", "Firmware update: 5%",  "Firmware update: 15%",
        "Firmware update: 25%",       "Firmware update: 27%", "Firmware update: Updating",
        "Firmware update: 0%",        "Firmware update: 100%", "Firmware update: 100%",
        "Firmware update: Firmware update success", "Firmware update: Closing"};
    EXPECT_EQ(texts(), expected);
}

// Steps that come one after another before the next percentage are each written after it,
// in order; one that comes back to an earlier text is a step too.
TEST_F(ProcessLogger, WritesEveryStepOfADialogInOrder)
{
    {
        ProgressDialog dialog(kx::utility::makeLoggerProgressSink(), "kx.oriel", "Firmware update", "Preparing", "");
        dialog.setLine(2, "Erasing");
        dialog.setLine(2, "Writing");
        dialog.setProgress(42, 100);
        dialog.setProgress(45, 100);
        dialog.setLine(2, "Verifying");
        dialog.setLine(2, "Writing");
        dialog.setLine(2, "Done");
    }
    const std::vector<std::string> expected{"Firmware update: Preparing", "Firmware update: 42%",
                                            "Firmware update: Erasing",   "Firmware update: Writing",
                                            "Firmware update: Verifying", "Firmware update: Writing",
                                            "Firmware update: Done"};
    EXPECT_EQ(texts(), expected);
}

} // namespace
