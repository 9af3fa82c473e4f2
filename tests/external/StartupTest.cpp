// The module start-up as the Max console shows it: the banner, the presence warnings and a
// failure posted once, with the module disabled and the classes still defined. Each starts
// the module compiled into this binary, in a child process of its own, with chosen answers
// for the folder and the processor.
#include "StartupChild.h"
#include "external/Banner.h"
#include "external/BuildIdentity.h"
#include "external/MaxDepthSensor.h"
#include "external/ModuleStartup.h"
#include "max/Symbols.h"
#include "ml/InferencePlatform.h"
#include "sensor/DeviceCallbacks.h"
#include "platform/max/Host.h"
#include "utility/CpuInfo.h"
#include "utility/Logging.h"
#include "utility/ModuleFolder.h"
#include "utility/UserFiles.h"

#include <Eigen/Core>
#include <oneapi/tbb/version.h>
#include <onnxruntime_c_api.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/core/version.hpp>
#include <vpl/mfxdefs.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kx::test::bannerOf;
using kx::test::consoleLines;
using kx::test::deviceRuntime;
using kx::test::inChild;
using kx::test::inferenceMenus;
using kx::test::inferenceRuntime;
using kx::test::ModuleFolder;
using kx::test::noBodyTracking;
using kx::test::noMachineLearning;

// As ext_main does it, with the folder and the processor answered by the test.
void startModule(const kx::MachineProbes& machine)
{
    kx::max::initializeHostSymbols();
    kx::initializeModule(machine);
    MaxDepthSensor::setupClasses("kx.oriel", &MaxDepthSensor::defineClass);
}

kx::MachineProbes probes(const ModuleFolder& folder)
{
    return {[&folder] { return folder.path(); }, [] { return true; }};
}

struct StartupCase {
    const char* name;
    std::vector<const char*> files;
    bool folderKnown;
    bool cpuSupported;
    std::vector<std::string> console;
    bool disabled;
    // The items of the two inference menus: "cpu" for the processor's item, or "disabled".
    // Body tracking offers what start-up published; the patch's own model what the runtime
    // offers, which the runtime beside this binary does whenever its flag stays set.
    const char* skelMenu;
    const char* mlMenu;
};

void PrintTo(const StartupCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each console stream ends its line.
const std::string noDevice = "warning: kx.oriel requires runtime libdepthai-core.so\n";
const std::string deviceFailure = "error: kx.oriel cannot start without its device runtime\n";

const StartupCase startupCases[]{
    {"Complete", {deviceRuntime, inferenceRuntime}, true, true, {"banner"}, false, "cpu", "cpu"},
    {"NoInferenceRuntime", {deviceRuntime}, true, true, {"banner", noMachineLearning, noBodyTracking}, false,
     "disabled", "disabled"},
    // Start-up stops before publishing.
    {"NoDeviceRuntime", {inferenceRuntime}, true, true, {"banner", noDevice, deviceFailure}, true, "disabled", "cpu"},
    {"NoRuntimeAtAll", {}, true, true, {"banner", noDevice, noMachineLearning, noBodyTracking, deviceFailure}, true,
     "disabled", "disabled"},
    // Nothing after the processor check runs: no banner, and no presence test to clear a flag.
    {"CpuWithoutAvxF16c", {}, true, false, {"error: kx.oriel needs a CPU that supports AVX,F16C instructions\n"}, true,
     "disabled", "cpu"},
    {"FolderUnknown", {}, false, true, {"error: kx.oriel unable to find its own folder\n"}, true, "disabled", "cpu"},
};

std::string menuItem(const char* item)
{
    const std::string brand = kx::utility::cpuInfo().brand;
    if (std::string_view{item} != "cpu" || brand.empty())
        return item;
    return "cpu: " + brand;
}

class Startup : public testing::TestWithParam<StartupCase> {};

TEST_P(Startup, PostsInOrderAndDisablesOnlyOnFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& c = GetParam();
    EXPECT_EXIT(inChild([&](kxhost::Host& host) {
                    const ModuleFolder folder(c.files);
                    startModule({[&] { return c.folderKnown ? folder.path() : std::string(); },
                                  [&] { return c.cpuSupported; }});
                    EXPECT_EQ(consoleLines(host), c.console);
                    EXPECT_EQ(kx::moduleDisabled.load(), c.disabled);
                    EXPECT_EQ(inferenceMenus(host),
                              (std::vector<std::string>{fmt::format("skelcompute: {}", menuItem(c.skelMenu)),
                                                        fmt::format("mlcompute: {}", menuItem(c.mlMenu))}));
                }),
                testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Module, Startup, testing::ValuesIn(startupCases),
                         [](const testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

std::string dotted(std::initializer_list<long> numbers)
{
    return fmt::format("{}", fmt::join(numbers, "."));
}

// The version that the inference runtime loaded into this process reports of itself;
// nothing while none is loaded.
std::optional<std::string> loadedRuntimeVersion()
{
    void* handle = dlopen(kx::inferenceRuntimeLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return std::nullopt;
    using BaseEntry = const OrtApiBase* (*)();
    const auto entry = reinterpret_cast<BaseEntry>(dlsym(handle, "OrtGetApiBase"));
    std::optional<std::string> version;
    if (entry != nullptr && entry() != nullptr)
        version = entry()->GetVersionString();
    dlclose(handle);
    return version;
}

// The banner names this build by its version and build-id, then the libraries at the
// versions of their headers; the inference runtime only when it lies in the module folder,
// and then at the version of the runtime loaded, which the headers do not tell.
void expectBanner(const kxhost::Host& host, bool withInferenceRuntime)
{
    const auto& id = kx::buildIdentity;
    ASSERT_GE(id.size(), 4u);
    std::vector<std::string> expected{
        fmt::format("kx.oriel {}+{:02x}{:02x}{:02x}{:02x} Linux x86-64", KX_ORIEL_VERSION, id[0], id[1], id[2], id[3]),
        fmt::format("-With Eigen {} via MPL-2.0; https://eigen.tuxfamily.org",
                    dotted({EIGEN_WORLD_VERSION, EIGEN_MAJOR_VERSION, EIGEN_MINOR_VERSION})),
        fmt::format("-With OpenCV {} via Apache-2.0; https://opencv.org",
                    dotted({CV_VERSION_MAJOR, CV_VERSION_MINOR, CV_VERSION_REVISION})),
        fmt::format("-With oneAPI VPL {} via MIT; https://github.com/intel/libvpl",
                    dotted({MFX_VERSION_MAJOR, MFX_VERSION_MINOR})),
        fmt::format("-With oneAPI TBB {} via Apache-2.0; https://github.com/uxlfoundation/oneTBB",
                    dotted({TBB_VERSION_MAJOR, TBB_VERSION_MINOR, TBB_VERSION_PATCH})),
    };
    const std::optional<std::string> runtime = loadedRuntimeVersion();
    if (withInferenceRuntime) {
        ASSERT_TRUE(runtime) << "the inference runtime was not loaded";
        expected.push_back(fmt::format("-With ONNX Runtime {} via MIT; https://onnxruntime.ai", *runtime));
    } else {
        EXPECT_FALSE(runtime) << "an inference runtime missing from the module folder was loaded";
    }
    if (cv::ipp::useIPP())
        expected.push_back(fmt::format("-With Intel IPP {} via Intel Simplified Software License.",
                                       kx::imagingKitVersion(cv::ipp::getIppVersion()).value_or("?")));
    expected.push_back("-With Microsoft GSL via MIT; https://github.com/microsoft/GSL");
    for (auto& line : expected)
        line += '\n';
    EXPECT_EQ(bannerOf(host), expected);
}

TEST(StartupBanner, NamesTheBuildThenItsLibraries)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool withInferenceRuntime : {true, false}) {
        SCOPED_TRACE(withInferenceRuntime ? "with the inference runtime" : "without the inference runtime");
        EXPECT_EXIT(inChild([&](kxhost::Host& host) {
                        const ModuleFolder folder(withInferenceRuntime
                                                      ? std::vector{deviceRuntime, inferenceRuntime}
                                                      : std::vector{deviceRuntime});
                        startModule(probes(folder));
                        EXPECT_FALSE(kx::moduleDisabled.load());
                        expectBanner(host, withInferenceRuntime);
                    }),
                    testing::ExitedWithCode(0), "");
    }
}

TEST(StartupBanner, ReadsTheImagingKitVersionFromTheImageLibrarysReport)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> reports{
        {"disabled", std::nullopt},
        {"error", std::nullopt},
        {"", std::nullopt},
        {"ippIP AVX2 (l9) 2021.8.0 (r0x7e208212)", "2021.8.0"},
        {"ippIP SSE4.2 (y8) 2020.0.0 Gold", "2020.0.0"},
        {"ippIP AVX-512 (k0) 2021 (r0x1)", std::nullopt},
    };
    for (const auto& [reported, version] : reports)
        EXPECT_EQ(kx::imagingKitVersion(reported), version) << reported;
}

TEST(ModuleStartup, LeavesTheQuitTaskTheLogLevelAndTheBuildIdentity)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(inChild([](kxhost::Host& host) {
                    const ModuleFolder folder({deviceRuntime, inferenceRuntime});
                    startModule(probes(folder));
                    EXPECT_EQ(cv::utils::logging::getLogLevel(), cv::utils::logging::LOG_LEVEL_FATAL);
                    EXPECT_FALSE(kx::buildIdentity.empty());
                    EXPECT_EQ(kx::buildIdentity, kx::readBuildIdentity());
                    EXPECT_FALSE(kx::utility::imageLibraryTerminating()) << "the quit task ran at start-up";
                    host.runQuitTasks();
                    EXPECT_TRUE(kx::utility::imageLibraryTerminating());
                }),
                testing::ExitedWithCode(0), "");
}

// A device's log line reaches the Max console as it reaches the log file: one line, its
// control characters escaped, so that it cannot forge a line of its own.
TEST(ModuleStartup, DeviceLogLinesReachTheConsoleEscapedAsInTheLogFile)
{
    using namespace std::string_literals;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(inChild([](kxhost::Host& host) {
                    const ModuleFolder folder({deviceRuntime, inferenceRuntime});
                    startModule(probes(folder));
                    const auto from = host.recorder().lastSequence();
                    dai::LogMessage message;
                    message.level = dai::LogLevel::CRITICAL;
                    message.payload = "lost\nkx.oriel 0000000000000000B2 forged\r\tend\0\x1b[2J"s;
                    kx::Sensor::onDeviceLog("0000000000000000A1", message);

                    const std::string escaped =
                        "0000000000000000A1 lost\\nkx.oriel 0000000000000000B2 forged\\r\\tend\\x00\\x1B[2J";
                    std::vector<std::string> errors;
                    for (const auto& e : host.recorder().eventsSince(from))
                        if (e.kind == kxhost::EventKind::post)
                            errors.push_back(fmt::format("{} {}", static_cast<int>(e.level), e.text));
                    EXPECT_EQ(errors, std::vector<std::string>{fmt::format(
                                          "{} kx.oriel {}\n", static_cast<int>(kxhost::PostLevel::error), escaped)});

                    std::ifstream file(kx::utility::userDataPath(kx::utility::logFileName));
                    const std::string logged{std::istreambuf_iterator<char>(file), {}};
                    EXPECT_TRUE(logged.ends_with(",error,kx.oriel," + escaped + "\n")) << logged;
                }),
                testing::ExitedWithCode(0), "");
}

} // namespace
