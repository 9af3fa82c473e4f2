#include "utility/Logging.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using kx::test::ScopedEnv;
using kx::test::TempFolder;

class Logging : public testing::Test {
protected:
    void TearDown() override
    {
        // Leave spdlog as a fresh process has it, for the next case in this process.
        spdlog::drop_all();
        spdlog::set_default_logger(std::make_shared<spdlog::logger>(""));
        spdlog::set_level(spdlog::level::info);
        spdlog::flush_on(spdlog::level::off);
    }
    fs::path logFile() const { return data / "Quorrin Labs" / "kx.oriel" / "log.txt"; }
    std::string fileText() const
    {
        std::ifstream in(logFile());
        return {std::istreambuf_iterator<char>{in}, {}};
    }

    TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
};

TEST_F(Logging, SecondSetUpChangesNothing)
{
    EXPECT_EQ(kx::utility::setupLogging(), std::nullopt);
    auto logger = spdlog::default_logger();
    EXPECT_EQ(logger->name(), "kx.oriel");
    ASSERT_EQ(logger->sinks().size(), 2u);
    EXPECT_EQ(logger->sinks()[0]->level(), spdlog::level::trace);
    EXPECT_EQ(logger->sinks()[1]->level(), spdlog::level::err);
    EXPECT_EQ(logger->level(), spdlog::level::warn);

    EXPECT_EQ(kx::utility::setupLogging(), std::nullopt);
    EXPECT_EQ(spdlog::default_logger(), logger);
    EXPECT_EQ(logger->sinks().size(), 2u);
}

TEST_F(Logging, OnlyErrorsReachTheFileFlushedAndInItsFormat)
{
    ASSERT_EQ(kx::utility::setupLogging(), std::nullopt);
    testing::internal::CaptureStderr();
    spdlog::info("quiet");
    spdlog::warn("heat warning");
    spdlog::error("device lost");
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_EQ(console.find("quiet"), std::string::npos);
    EXPECT_TRUE(std::regex_search(console, std::regex(R"(\d\d[A-Z][a-z]{2} \d\d:\d\d:\d\d\.\d{3} warn   kx\.oriel heat warning\n)")))
        << console;
    EXPECT_NE(console.find("device lost"), std::string::npos);

    // No explicit flush: errors flush on their own.
    const std::string file = fileText();
    EXPECT_TRUE(std::regex_match(file, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d,error,kx\.oriel,device lost\n)")))
        << file;
}

// A device's text cannot start a line of the file or of standard error: what would have been
// a second record stays inside the first, escaped, and both get the same text. C1 controls
// and bytes that are no UTF-8 are escaped too; other scripts stay readable.
TEST_F(Logging, ControlCharactersInAMessageStayOnItsLine)
{
    using namespace std::string_literals;
    ASSERT_EQ(kx::utility::setupLogging(), std::nullopt);
    testing::internal::CaptureStderr();
    spdlog::error("{} {}", "0000000000000000A1",
                  "lost\n2024-01-01T00:00:00+00:00,critical,kx.oriel,forged\r\tend\0\x1b[2J"
                  "\xc2\x85\xc2\x9b\x9b\xe2\x82 \xe6\xb7\xb1\xe5\xba\xa6"s);
    const std::string console = testing::internal::GetCapturedStderr();

    const std::string escaped = "0000000000000000A1 lost\\n2024-01-01T00:00:00+00:00,critical,kx.oriel,"
                                "forged\\r\\tend\\x00\\x1B[2J\\u0085\\u009B\\x9B\\xE2\\x82 "
                                "\xe6\xb7\xb1\xe5\xba\xa6\n";
    const std::string file = fileText();
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
    EXPECT_NE(file.find(",error,kx.oriel," + escaped), std::string::npos) << file;
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    EXPECT_NE(console.find(" kx.oriel " + escaped), std::string::npos) << console;
}

TEST_F(Logging, FileRotatesAtItsSizeKeepingOneBackup)
{
    ASSERT_EQ(kx::utility::setupLogging(), std::nullopt);
    testing::internal::CaptureStderr();
    const std::string line(200, 'x');
    for (int i = 0; i < 300; ++i)
        spdlog::error("{} {}", i, line);
    testing::internal::GetCapturedStderr();

    const auto folder = logFile().parent_path();
    EXPECT_LE(fs::file_size(logFile()), 20480u);
    EXPECT_TRUE(fs::exists(folder / "log.1.txt"));
    EXPECT_LE(fs::file_size(folder / "log.1.txt"), 20480u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 2);
    EXPECT_NE(fileText().find("299 x"), std::string::npos);
}

TEST_F(Logging, UnwritableLogFileFallsBackToStandardErrorWithOneWarning)
{
    // The per-user folder's place is taken by a file, so the log file cannot be made.
    std::ofstream(data / "Quorrin Labs") << "not a folder";
    testing::internal::CaptureStderr();
    const auto warning = kx::utility::setupLogging();
    const std::string console = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(console.find(*warning), std::string::npos);
    auto logger = spdlog::default_logger();
    EXPECT_EQ(logger->name(), "kx.oriel");
    EXPECT_EQ(logger->sinks().size(), 1u);
}

// The warning quotes the log file's path, which comes from the environment: escaped, on the
// warning's one line.
TEST_F(Logging, TheWarningOfAnUnwritableLogFileHoldsItsPathEscaped)
{
    const fs::path forged = data / "home\nforged\xc2\x85";
    fs::create_directories(forged);
    std::ofstream(forged / "Quorrin Labs") << "not a folder";
    ScopedEnv home{"XDG_DATA_HOME", forged.string()};
    testing::internal::CaptureStderr();
    const auto warning = kx::utility::setupLogging();
    const std::string console = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find("home\\nforged\\u0085"), std::string::npos) << *warning;
    EXPECT_EQ(warning->find('\n'), std::string::npos) << *warning;
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
}

} // namespace
