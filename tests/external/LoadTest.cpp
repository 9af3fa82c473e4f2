// Loading the built external: from a folder of its own it finds that folder itself; while one
// host call of its class set-up fails, the failure is posted as owner-less errors, one per
// line, that name the step, and the host goes on. A library loads once per process, so each
// load runs in a child process of its own.
#include "StartupChild.h"
#include "platform/max/Host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kx::test::bannerOf;
using kx::test::consoleLines;
using kx::test::deviceRuntime;
using kx::test::externalFile;
using kx::test::inChild;
using kx::test::inferenceMenus;
using kx::test::ModuleFolder;
using kx::test::noBodyTracking;
using kx::test::noMachineLearning;

struct LoadFailure {
    const char* call;
    int nth;
    const char* posted;
};

void PrintTo(const LoadFailure& failure, std::ostream* out)
{
    *out << failure.call << " #" << failure.nth;
}

std::vector<std::string> errorsOf(const kxhost::Host& host)
{
    std::vector<std::string> lines;
    for (const auto& e : host.recorder().events())
        if (e.kind == kxhost::EventKind::post && e.level == kxhost::PostLevel::error)
            lines.push_back(e.text);
    return lines;
}

// Runs in the child: exits 0 when the load posted exactly `posted` and the host still runs,
// after printing what it saw for the parent's report.
[[noreturn]] void loadWith(const LoadFailure& failure)
{
    kxhost::Host host;
    host.recorder().clear();
    host.failCall(failure.call, failure.nth);
    kxhost::Host::load(KX_ORIEL_EXTERNAL);
    host.clearFaults();
    const auto errors = errorsOf(host);
    for (const auto& line : errors)
        std::fprintf(stderr, "error: %s\n", line.c_str());
    host.recorder().clear();
    post("still running");
    const auto events = host.recorder().events();
    const bool running = events.size() == 1 && events.front().text == "still running";
    std::exit(errors == std::vector<std::string>{failure.posted} && running ? 0 : 1);
}

class LoadFailures : public testing::TestWithParam<LoadFailure> {};

TEST_P(LoadFailures, ArePostedByStepAndLeaveTheHostRunning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadWith(GetParam()), testing::ExitedWithCode(0), "");
}

// Runs in the child: loads with DEPTHAI_SEARCH_TIMEOUT as `before` (unset when null) and exits
// 0 when the load left it as `after` and posted no error.
[[noreturn]] void loadWithSearchTimeout(const char* before, const char* after)
{
    if (before)
        ::setenv("DEPTHAI_SEARCH_TIMEOUT", before, 1);
    else
        ::unsetenv("DEPTHAI_SEARCH_TIMEOUT");
    kxhost::Host host;
    kxhost::Host::load(KX_ORIEL_EXTERNAL);
    const char* value = std::getenv("DEPTHAI_SEARCH_TIMEOUT");
    std::fprintf(stderr, "DEPTHAI_SEARCH_TIMEOUT=%s\n", value ? value : "(unset)");
    std::exit(value && std::string(value) == after && errorsOf(host).empty() ? 0 : 1);
}

TEST(Load, GivesTheDeviceSearchItsTimeOutUnlessTheUserChoseOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadWithSearchTimeout(nullptr, "6000"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(loadWithSearchTimeout("", "6000"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(loadWithSearchTimeout("1500", "1500"), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    ClassSetUp, LoadFailures,
    testing::Values(
        LoadFailure{"jit_class_new", 1, "kx.oriel: class set-up failed at jit_class_new"},
        LoadFailure{"jit_object_new", 1, "kx.oriel: class set-up failed at jit_object_new jit_mop"},
        LoadFailure{"jit_class_addadornment", 1, "kx.oriel: class set-up failed at jit_class_addadornment"},
        LoadFailure{"jit_class_register", 1, "kx.oriel: class set-up failed at jit_class_register"},
        LoadFailure{"class_new", 1, "kx.oriel: class set-up failed at class_new"},
        LoadFailure{"max_jit_class_obex_setup", 1, "kxhost: max_jit_class_obex_setup failed (injected)"},
        LoadFailure{"max_jit_class_mop_wrap", 1, "kx.oriel: class set-up failed at max_jit_class_mop_wrap"},
        LoadFailure{"class_addmethod", 2, "kx.oriel: class set-up failed at class_addmethod notify"},
        LoadFailure{"attr_offset_new", 1, "kx.oriel critical load error: failed to add c74::max::attribute"},
        LoadFailure{"object_addattr_parse", 2,
                    "kx.oriel critical load error: failed to add c74::max::attribute category"},
        LoadFailure{"jit_class_addattr", 1, "kx.oriel: class set-up failed at jit_class_addattr colormap"},
        LoadFailure{"jit_class_addmethod", 1, "kx.oriel: class set-up failed at jit_class_addmethod open"},
        LoadFailure{"class_register", 1, "kx.oriel: class set-up failed at class_register"}),
    [](const testing::TestParamInfo<LoadFailure>& info) {
        return std::string(info.param.call) + "_" + std::to_string(info.param.nth);
    });

// The built external, loaded through the host from a folder without the inference runtime,
// finds its own folder and the processor's instructions itself.
TEST(ModuleStartup, TheLoadedExternalFindsItsOwnFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(inChild([](kxhost::Host& host) {
                    const ModuleFolder folder({externalFile, deviceRuntime});
                    kxhost::Host::load(folder.path() + externalFile);
                    EXPECT_EQ(consoleLines(host), (std::vector<std::string>{"banner", noMachineLearning, noBodyTracking}));
                    EXPECT_EQ(inferenceMenus(host),
                              (std::vector<std::string>{"skelcompute: disabled", "mlcompute: disabled"}));
                    const auto banner = bannerOf(host);
                    ASSERT_FALSE(banner.empty());
                    EXPECT_TRUE(banner.front().starts_with(fmt::format("kx.oriel {}+", KX_ORIEL_VERSION)));
                    EXPECT_TRUE(banner.front().ends_with(" Linux x86-64\n"));
                }),
                testing::ExitedWithCode(0), "");
}

} // namespace
