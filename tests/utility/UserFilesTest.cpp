/*
 * Tests per-user paths taken from XDG variables and HOME, and the writing, reading and deleting of
 * files. The fixture points XDG_DATA_HOME at a temporary folder through ScopedEnv, which restores
 * the variable afterwards; inner ScopedEnv objects override it for their scope. Writes go through
 * a temporary file that replaces the target only at the end, so the tests check that a failed
 * write keeps the old file and leaves no temporary behind.
 */
#include "utility/Environment.h"
#include "utility/UserFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <system_error>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using kx::test::ScopedEnv;
using kx::test::TempFolder;

class UserFiles : public testing::Test {
protected:
    TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
    // Two fixed folders below the data home make up the per-user folder.
    fs::path userFolder() const { return data / "Quorrin Labs" / "kx.oriel"; }
};

TEST_F(UserFiles, PerUserFolderFollowsXdgDataHome)
{
    EXPECT_EQ(kx::utility::localAppDataPath(""), userFolder());
    // ".." is resolved in the text, so "profiles/../abc.json" lands directly in the folder.
    EXPECT_EQ(kx::utility::localAppDataPath("profiles/../abc.json"), userFolder() / "abc.json");
    EXPECT_EQ(kx::utility::userDataPath("log.txt"), userFolder() / "log.txt");
    EXPECT_FALSE(fs::exists(userFolder())) << "asking for the path creates nothing";
}

TEST_F(UserFiles, FallsBackToHomeAndFailsWithoutEither)
{
    {
        // A relative XDG_DATA_HOME is ignored in favour of $HOME/.local/share.
        ScopedEnv relative{"XDG_DATA_HOME", "relative/path"};
        ScopedEnv home{"HOME", data.path().string()};
        EXPECT_EQ(kx::utility::localAppDataPath(""), data / ".local/share/Quorrin Labs/kx.oriel");
    }
    // nullopt unsets the variable for the scope.
    ScopedEnv noXdg{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv noHome{"HOME", std::nullopt};
    try {
        kx::utility::localAppDataPath("x");
        FAIL() << "no per-user folder must raise";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to manage local app data");
    }
    // Where localAppDataPath throws, userDataPath gives an empty path.
    EXPECT_TRUE(kx::utility::userDataPath("log.txt").empty());
}

// The XDG base-directory rules: only an absolute $XDG_CACHE_HOME counts; an empty or a
// relative one is ignored for ~/.cache.
TEST_F(UserFiles, CacheHomeFollowsXdgCacheHomeElseHome)
{
    // nullopt means the variable is unset, and "" means it is set but empty.
    struct Row {
        const char* what;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        fs::path expected;
    };
    const Row rows[]{
        {"absolute", (data / "cache").string(), "/home/user", data / "cache"},
        {"unset", std::nullopt, "/home/user", "/home/user/.cache"},
        {"empty", "", "/home/user", "/home/user/.cache"},
        {"relative", "relative/cache", "/home/user", "/home/user/.cache"},
        {"dot", ".", "/home/user", "/home/user/.cache"},
        {"neither", std::nullopt, std::nullopt, ""},
        {"relative and no home", "cache", "", ""},
    };
    for (const Row& row : rows) {
        ScopedEnv xdgCache{"XDG_CACHE_HOME", row.xdg};
        ScopedEnv home{"HOME", row.home};
        EXPECT_EQ(kx::utility::userCacheHome(), row.expected) << row.what;
    }
    EXPECT_FALSE(fs::exists(data / "cache")) << "asking for the path creates nothing";
}

TEST_F(UserFiles, WriteCreatesMissingFoldersAndReadGivesTheBytesBack)
{
    const auto path = userFolder() / "deep" / "profile.json";
    // The explicit length 9 keeps the zero byte and the 0xff byte, so the write and the read must
    // not stop at the zero.
    const std::string bytes("{\"a\":1}\0\xff", 9);
    kx::utility::writeFile(path, bytes);
    EXPECT_EQ(kx::utility::readFile(path), bytes);

    // Overwriting with empty text leaves an empty file, and the folder holds only that file.
    kx::utility::writeFile(path, "");
    EXPECT_EQ(kx::utility::readFile(path), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator{}), 1)
        << "no temporary file is left behind";
}

TEST_F(UserFiles, PathEndingInSeparatorIsRefusedAndTouchesNothing)
{
    // Appending "" gives a trailing separator; the write is refused with no_such_file_or_directory
    // before "new" is created.
    const auto path = data / "new" / "";
    try {
        kx::utility::writeFile(path, "x");
        FAIL() << "expected std::system_error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_FALSE(fs::exists(data / "new"));
}

TEST_F(UserFiles, FailedWriteKeepsTheGoodFile)
{
    const auto path = data / "profile.json";
    kx::utility::writeFile(path, "good");

    // A file-size limit makes the write itself fail, even for root.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the size limit raises SIGXFSZ, which would end the process, so the signal is
    // ignored and the write fails, surfacing as ios_base::failure.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // The cap is 4096 bytes, well below the 100000 written.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(kx::utility::writeFile(path, std::string(100000, 'p')), std::ios_base::failure);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // The earlier content is intact after the failure.
    EXPECT_EQ(kx::utility::readFile(path), "good");
    // A single entry means the temporary was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator{}), 1)
        << "the temporary is removed";
}

TEST_F(UserFiles, FailedRenameKeepsTheGoodFileAndRemovesTheTemporary)
{
    // A folder in the target's place cannot be replaced by a file: the write fails at
    // the last step, after the data is already written.
    const auto target = data / "occupied";
    fs::create_directories(target / "keep");
    // Renaming onto a folder that is not empty fails only at the end, after the data is written.
    EXPECT_THROW(kx::utility::writeFile(target, "data"), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(target / "keep"));
    EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator{}), 1);
}

TEST_F(UserFiles, ReadOfMissingAndEmptyFiles)
{
    // readFile raises filesystem_error for a missing file, while readFileUpTo raises system_error.
    EXPECT_THROW(kx::utility::readFile(data / "absent"), fs::filesystem_error);
    std::ofstream(data / "empty").close();
    EXPECT_EQ(kx::utility::readFile(data / "empty"), "");
}

// A bounded read gives the whole file up to its limit and nothing beyond it; a pipe with no
// writer, which an ordinary open would wait on for ever, reads as empty at once.
TEST_F(UserFiles, BoundedReadTakesFilesUpToItsLimitOnly)
{
    const std::string bytes("a\0b\xff", 4);
    kx::utility::writeFile(data / "four", bytes);
    // The limit is inclusive: a limit of 4 reads a 4-byte file, while a limit of 3 gives no data
    // but still reports the size of 4.
    for (const std::size_t limit : {4u, 5u, 1000u}) {
        const auto read = kx::utility::readFileUpTo(data / "four", limit);
        EXPECT_EQ(read.data, bytes) << limit;
        EXPECT_EQ(read.size, 4u) << limit;
    }
    const auto over = kx::utility::readFileUpTo(data / "four", 3);
    EXPECT_EQ(over.data, std::nullopt);
    EXPECT_EQ(over.size, 4u);

    std::ofstream(data / "empty").close();
    // A limit of zero still reads an empty file as "".
    EXPECT_EQ(kx::utility::readFileUpTo(data / "empty", 0).data, "");

    ASSERT_EQ(::mkfifo((data / "pipe").c_str(), 0600), 0);
    // A pipe with no writer gives "" at once instead of blocking.
    EXPECT_EQ(kx::utility::readFileUpTo(data / "pipe", 10).data, "");

    try {
        kx::utility::readFileUpTo(data / "absent", 10);
        ADD_FAILURE() << "read";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        // The error message names the path that failed.
        EXPECT_NE(std::string(e.what()).find((data / "absent").string()), std::string::npos) << e.what();
    }
}

TEST_F(UserFiles, DeleteRemovesReadOnlyFilesAndReportsMissingOnes)
{
    const auto path = data / "readonly.json";
    kx::utility::writeFile(path, "x");
    // The file is made read-only for its owner, yet deleteFile still removes it; a second call
    // returns false for the missing file instead of throwing.
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_TRUE(kx::utility::deleteFile(path));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(kx::utility::deleteFile(path));
}

TEST(Environment, UnsetAndEmptyVariablesReadAsEmpty)
{
    {
        ScopedEnv unset{"KX_TEST_VARIABLE", std::nullopt};
        // An unset variable and an empty one both read as "".
        EXPECT_EQ(kx::utility::getEnvironmentVariable("KX_TEST_VARIABLE"), "");
    }
    {
        ScopedEnv empty{"KX_TEST_VARIABLE", ""};
        EXPECT_EQ(kx::utility::getEnvironmentVariable("KX_TEST_VARIABLE"), "");
    }
    ScopedEnv set{"KX_TEST_VARIABLE", "6000"};
    EXPECT_EQ(kx::utility::getEnvironmentVariable("KX_TEST_VARIABLE"), "6000");
}

} // namespace
