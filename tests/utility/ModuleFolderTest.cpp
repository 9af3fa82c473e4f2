/*
 * Tests that the library finds the folder of the module it is linked into, loads runtime libraries
 * from that folder before the default search, and reports a library it cannot load on a single
 * line of text. The test program itself plays the module, so the folder of its own executable is
 * the expected answer. The RuntimeLibraries fixture sets the three global feature flags to true
 * before and after each test, because checkRuntimeLibraries clears them as it goes and they are
 * shared by the whole process. Each of those tests lays files in a temporary folder, and the texts
 * returned and the flags left show which group lacked a file.
 */
#include "utility/ModuleFolder.h"
#include "utility/RuntimeLibraries.h"
#include "support/TempFolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

// The test program stands in for the external: our library code is linked into it.
std::string thisProgramsFolder()
{
    std::string path = std::filesystem::canonical("/proc/self/exe").string();
    // Erasing from one past the last '/' keeps the separator, so "/opt/kx/tests" becomes
    // "/opt/kx/", which matches the trailing '/' that the library returns.
    return path.erase(path.find_last_of('/') + 1);
}

TEST(ModuleFolder, IsOurOwnFolderWithItsTrailingSeparator)
{
    // The module handle must already be set when tests run; with a null handle the folder
    // comparison below would mean nothing.
    ASSERT_NE(kx::mainDllModule.load(), nullptr);
    const std::string folder = kx::getMainDllDirectory();
    EXPECT_EQ(folder, thisProgramsFolder());
    EXPECT_EQ(folder.back(), '/');
    // A second lookup must give the same text as the first.
    EXPECT_EQ(kx::getMainDllDirectory(), folder);
}

TEST(ModuleFolder, RuntimeLibrariesLoadFromTheModuleFolderFirst)
{
    // The build puts a small runtime library beside this program; the default search
    // would not find it.
    void* handle = kx::utility::loadRuntimeLibrary(KX_TEST_RUNTIME_LIBRARY);
    ASSERT_NE(handle, nullptr);
    // dlsym gives a void pointer; casting it to the fixture's signature lets the test call the
    // symbol and get the 42 that the fixture returns.
    auto answer = reinterpret_cast<int (*)()>(dlsym(handle, "kx_test_runtime_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // Notification 2 is not the pre-load one, which the captured line below prints as 1, so the
    // hook loads nothing and returns null.
    EXPECT_EQ(kx::utility::delayLoadNotifyHook(2, KX_TEST_RUNTIME_LIBRARY), nullptr)
        << "only the pre-load notification loads";
}

TEST(ModuleFolder, AMissingRuntimeLibraryIsReportedThenRaised)
{
    // The hook reports a failed load on stderr, so stderr is captured here to check that exact
    // line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(kx::utility::delayLoadNotifyHook(kx::utility::preLoadLibraryNotification, "libkx-absent.so"),
              nullptr);
    const std::string line = testing::internal::GetCapturedStderr();
    // rfind at position 0 is a prefix test: the line starts with the hook call, the name, and the
    // full path tried in the module folder; the loader's own reason follows and is left unchecked.
    EXPECT_EQ(line.rfind("__pfnDliNotifyHook2(1, libkx-absent.so) " + thisProgramsFolder() + "libkx-absent.so ", 0), 0u)
        << line;
    EXPECT_EQ(line.back(), '\n');

    testing::internal::CaptureStderr();
    // Where the hook returns null, loadRuntimeLibrary throws; its stderr output is captured only
    // to keep the run quiet.
    EXPECT_THROW(kx::utility::loadRuntimeLibrary("libkx-absent.so"), std::runtime_error);
    testing::internal::GetCapturedStderr();
}

// The loader's words quote the path of the file it could not load: escaped, with the name,
// on the one line of the failure, whatever the folder's name holds.
TEST(ModuleFolder, TheLoadersWordsStayOnTheLineOfTheFailure)
{
    kx::test::TempFolder folder;
    const std::filesystem::path forged = folder / "k\nforged\xc2\x85\x9b";
    std::filesystem::create_directories(forged);
    // The file exists but is no shared object, so the loader fails with a reason instead of not
    // finding it.
    std::ofstream(forged / "libkx-broken.so") << "no library";
    const std::string escaped = folder.path().string() + "/k\\nforged\\u0085\\x9B/libkx-broken.so";
    std::string failure;
    testing::internal::CaptureStderr();
    try {
        kx::utility::loadRuntimeLibrary((forged / "libkx-broken.so").string());
        ADD_FAILURE() << "a file that is no library was loaded";
    } catch (const std::runtime_error& e) {
        failure = e.what();
    }
    testing::internal::GetCapturedStderr();
    // The escaped path appears twice: once in the library's own text and once inside the loader's
    // reason after it.
    EXPECT_EQ(failure.rfind("unable to load " + escaped + ": " + escaped + ": ", 0), 0u) << failure;
    // No raw line-breaking byte may be left anywhere in the message.
    EXPECT_EQ(failure.find_first_of("\n\r\x85\x9b"), std::string::npos) << failure;
}

class RuntimeLibraries : public testing::Test {
protected:
    // The flags are reset on both sides of each test, so no test depends on or leaks the flags
    // another test cleared.
    void SetUp() override { resetFlags(); }
    void TearDown() override { resetFlags(); }
    static void resetFlags()
    {
        kx::hasDeviceRuntime = kx::hasMachineLearningRuntime = kx::hasBodyTrackingRuntime = true;
    }
    // Only the file's existence as a regular file matters; its content is no real library.
    void place(const char* name) { std::ofstream(folder / name) << "library"; }

    kx::test::TempFolder folder;
};

TEST_F(RuntimeLibraries, AllPresentKeepsEveryFeature)
{
    place("libdepthai-core.so");
    place("libonnxruntime.so.1");
    // An empty list means no group lacked a file.
    EXPECT_TRUE(kx::checkRuntimeLibraries(kx::runtimeLibraryGroups, folder.path()).empty());
    EXPECT_TRUE(kx::hasDeviceRuntime);
    EXPECT_TRUE(kx::hasMachineLearningRuntime);
    EXPECT_TRUE(kx::hasBodyTrackingRuntime);
}

TEST_F(RuntimeLibraries, MissingInferenceRuntimeTurnsOffMachineLearningAndBodyTracking)
{
    place("libdepthai-core.so");
    // A folder with the library's name counts as missing, so the check needs a regular file and
    // not just an existing path.
    std::filesystem::create_directory(folder / "libonnxruntime.so.1"); // a folder is no library
    const auto texts = kx::checkRuntimeLibraries(kx::runtimeLibraryGroups, folder.path());
    // One inference library serves two optional groups, and each reports its own text and clears
    // its own flag; the device flag stays set.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "kx.oriel missing optional machine learning runtime libonnxruntime.so.1",
                         "kx.oriel missing optional body tracking runtime libonnxruntime.so.1"}));
    EXPECT_TRUE(kx::hasDeviceRuntime);
    EXPECT_FALSE(kx::hasMachineLearningRuntime);
    EXPECT_FALSE(kx::hasBodyTrackingRuntime);
}

TEST_F(RuntimeLibraries, MissingDeviceRuntime)
{
    place("libonnxruntime.so.1");
    const auto texts = kx::checkRuntimeLibraries(kx::runtimeLibraryGroups, folder.path());
    // A required group's text says "requires runtime", where optional groups say "missing
    // optional".
    EXPECT_EQ(texts, std::vector<std::string>{"kx.oriel requires runtime libdepthai-core.so"});
    EXPECT_FALSE(kx::hasDeviceRuntime);
    EXPECT_TRUE(kx::hasMachineLearningRuntime);
}

TEST_F(RuntimeLibraries, OnlyTheFirstMissingLibraryOfAGroupIsNamed)
{
    bool flag = true;
    // A group is a list of library names, a text prefix and the flags to clear; here both of its
    // files are absent.
    const std::vector<kx::RuntimeLibraryGroup> groups{{{"a.so", "b.so"}, "needs", {&flag}}};
    // Only a.so is named, because a group stops at its first missing library.
    EXPECT_EQ(kx::checkRuntimeLibraries(groups, folder.path()), std::vector<std::string>{"needs a.so"});
    EXPECT_FALSE(flag);
}

} // namespace
