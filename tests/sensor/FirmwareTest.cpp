// The firmware a camera reports and the two updates over simulated cameras: the rows, the
// exact progress of each update, and the ways they fail.
#include "sensor/FirmwareFixture.h"
#include "sensor/FirmwareStatus.h"
#include "sensor/FirmwareUpdate.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kx::test::GraphStepper;
using kx::test::Pauses;
using kx::test::poeAddress;
using kx::test::poeId;
using Rows = std::vector<std::vector<std::string>>;
using Report = std::pair<std::uint64_t, std::string>;

// The reports an update made, from whichever thread.
class Reports {
public:
    kx::Sensor::ProgressReport report()
    {
        return [this](std::uint64_t percent, const std::string& text) {
            std::lock_guard lock(mutex_);
            reports_.emplace_back(percent, text);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
            return false;
        };
    }
    bool waitFor(const Report& wanted, std::chrono::seconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return std::find(reports_.begin(), reports_.end(), wanted) != reports_.end();
        });
    }
    std::vector<Report> all() const
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
    std::vector<std::thread::id> threads_;
};

const std::string preparing{kx::Sensor::firmwareText::preparing};
const std::string updating{kx::Sensor::firmwareText::updating};
const std::string verifying{kx::Sensor::firmwareText::verifying};
const std::string success{kx::Sensor::firmwareText::success};

class Firmware : public kx::test::SimRegistry {
protected:
    daisim::DeviceHandle addPoe(const std::function<void(daisim::Faults&)>& faults = {})
    {
        auto s = spec(poeId, poeAddress, "oakdpropoe");
        if (faults)
            faults(s.faults);
        return daisim::registry().add(s);
    }
};

TEST_F(Firmware, VersionRowsShowWhatIsFlashedAndWhatTheCameraHas)
{
    const struct {
        const char* preset;
        std::function<void(daisim::Faults&)> faults;
        Rows rows;
    } cases[] = {
        {"oakdpropoe",
         {},
         {{"version", "ID", "bootloader", "factory-network", "0.0.24", "update", "0.0.28"},
          {"version", "ID", "imu", "BMI270", "3.1.0", "update", "3.2.0"}}},
        {"oakd", {}, {{"version", "ID", "imu", "BMI270", "3.2.0", "no-update", "3.2.0"}}},
        {"oakdlite", {}, {}},
        {"oakdlite",
         [](daisim::Faults& f) { f.flashedVersionEqual = true; },
         {{"version", "ID", "bootloader", "embedded-usb", "0.0.28", "no-update", "0.0.28"}}},
        {"oakdpropoe",
         [](daisim::Faults& f) { f.bootloaderType = dai::DeviceBootloader::Type::USB; },
         {{"version", "ID", "bootloader", "factory-usb", "0.0.24", "update", "0.0.28"},
          {"version", "ID", "imu", "BMI270", "3.1.0", "update", "3.2.0"}}},
        {"oakdpropoe",
         [](daisim::Faults& f) { f.flashedVersionAbsent = true; },
         {{"version", "ID", "imu", "BMI270", "3.1.0", "update", "3.2.0"}}},
    };
    for (const auto& c : cases) {
        for (const std::string& id : {poeId, poeAddress}) {
            SCOPED_TRACE(std::string(c.preset) + " as " + id);
            daisim::registry().clear();
            auto s = spec(poeId, poeAddress, c.preset);
            if (c.faults)
                c.faults(s.faults);
            auto camera = daisim::registry().add(s);
            Rows expected = c.rows;
            for (auto& row : expected)
                row[1] = id;
            EXPECT_EQ(kx::Sensor::firmwareStatus(id), expected);
            EXPECT_FALSE(camera.isOpen()) << "every connection is let go";
        }
    }
    kx::test::expectError<std::runtime_error>([] { kx::Sensor::firmwareStatus("00000000000000FFFF"); },
                                              "Sensor not found");
}

TEST_F(Firmware, TheFlashedUserBootloaderShowsInTheRows)
{
    auto poe = addPoe();
    Reports reports;
    kx::Sensor::updateBootloaderFirmware(poeId, "bootloader", reports.report(),
                                         kx::test::steppedTiming(poe, std::make_shared<Pauses>()));
    EXPECT_EQ(kx::Sensor::firmwareStatus(poeId).front(),
              (std::vector<std::string>{"version", poeId, "bootloader", "user-network", "0.0.28", "no-update",
                                        "0.0.28"}));
}

TEST_F(Firmware, TheBootloaderUpdateReportsEachStepInOrder)
{
    auto poe = addPoe();
    Reports reports;
    auto pauses = std::make_shared<Pauses>();
    kx::Sensor::updateBootloaderFirmware(poeId, "bootloader", reports.report(), kx::test::steppedTiming(poe, pauses));
    const std::vector<Report> expected{{5, preparing}, {15, ""}, {25, ""}, {35, updating}, {35, ""}, {46, ""},
                                       {57, ""},       {68, ""}, {80, ""}, {81, verifying}, {82, ""}, {83, ""},
                                       {84, ""},       {85, ""}, {95, ""}, {100, success}};
    EXPECT_EQ(reports.all(), expected);
    EXPECT_EQ(pauses->all(), (std::vector<kx::Sensor::FirmwareTiming::Duration>{100ms, 100ms, 1s, 1s, 1s}));
    for (const auto& thread : reports.threads())
        EXPECT_EQ(thread, std::this_thread::get_id()) << "flashing reports on the updating thread";
    EXPECT_FALSE(poe.isOpen());
}

TEST_F(Firmware, TheImuUpdatePollsUntilDoneAndWaitsForLiveData)
{
    auto poe = addPoe();
    Reports reports;
    auto pauses = std::make_shared<Pauses>();
    kx::Sensor::updateIMUFirmware(poeAddress, "imu", reports.report(), kx::test::steppedTiming(poe, pauses));
    const std::vector<Report> expected{{5, preparing}, {15, ""}, {25, updating}, {34, ""}, {43, ""}, {52, ""},
                                       {61, ""},       {70, ""}, {71, verifying}, {72, ""}, {73, ""}, {74, ""},
                                       {75, ""},       {85, ""}, {90, ""},       {95, ""}, {100, success}};
    EXPECT_EQ(reports.all(), expected);
    EXPECT_EQ(pauses->all(), std::vector<kx::Sensor::FirmwareTiming::Duration>(9, 1s))
        << "five polls, three waits, and a second of data";
    const auto threads = reports.threads();
    ASSERT_EQ(threads.size(), expected.size());
    EXPECT_NE(threads[15], std::this_thread::get_id()) << "95 comes from the library's data thread";
    EXPECT_FALSE(poe.isOpen());
    dai::Device device(info(poeId));
    EXPECT_EQ(device.getIMUFirmwareVersion(), dai::Version(3, 2, 0));
}

// Said of a camera whose bootloader is not for updating here.
const std::string waitingOnly =
    ": a bootloader update (update ID bootloader) takes a camera waiting in its network bootloader";

// Before the user is asked to agree, a bootloader update is refused for a camera that does
// not wait in its network bootloader, with the update's own texts, and the camera is let go;
// one that waits passes, and nothing is flashed.
TEST_F(Firmware, TheBootloaderCheckRefusesWhatTheUpdateWouldAndFlashesNothing)
{
    const struct {
        const char* name;
        const char* preset;
        std::function<void(daisim::Faults&)> faults;
        std::string error; // empty: it passes
    } cases[] = {
        {"waiting in its network bootloader", "oakdpropoe", {}, ""},
        {"a USB camera", "oakd", {}, "Device has no firmware or it is not ready to connect " + poeId + waitingOnly},
        {"a USB bootloader", "oakdpropoe",
         [](daisim::Faults& f) { f.bootloaderType = dai::DeviceBootloader::Type::USB; },
         "Firmware update not supported " + poeId + " bootloader" + waitingOnly},
        {"not there", "oakdpropoe", [](daisim::Faults& f) { f.hidden = true; }, "Sensor not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daisim::registry().clear();
        auto s = spec(poeId, poeAddress, c.preset);
        if (c.faults)
            c.faults(s.faults);
        auto camera = daisim::registry().add(s);
        const auto check = [] { kx::Sensor::checkBootloaderUpdate(poeId, "bootloader"); };
        if (c.error.empty()) {
            EXPECT_NO_THROW(check());
        } else {
            kx::test::expectError<std::runtime_error>(check, c.error);
        }
        EXPECT_FALSE(camera.isOpen());
        if (c.error.empty()) {
            EXPECT_EQ(kx::Sensor::firmwareStatus(poeId).front().at(4), "0.0.24") << "nothing flashed";
        }
    }
}

// Each failure names the camera as given and, past the first checks, the kind; the camera is
// free again afterwards.
TEST_F(Firmware, EveryFailureSaysWhyAndLetsTheCameraGo)
{
    const struct {
        const char* name;
        const char* preset;
        std::function<void(daisim::Faults&)> faults;
        const char* kind;
        std::string error;
        std::uint64_t lastReport;
    } cases[] = {
        {"not in its bootloader", "oakd", {}, "bootloader",
         "Device has no firmware or it is not ready to connect " + poeId + waitingOnly, 15},
        {"USB bootloader", "oakdpropoe", [](daisim::Faults& f) { f.bootloaderType = dai::DeviceBootloader::Type::USB; },
         "bootloader", "Firmware update not supported " + poeId + " bootloader" + waitingOnly, 25},
        {"no flashed version", "oakdpropoe", [](daisim::Faults& f) { f.flashedVersionAbsent = true; }, "bootloader",
         "Device has no firmware or it is not ready to connect " + poeId, 25},
        {"current", "oakdpropoe", [](daisim::Faults& f) { f.flashedVersionEqual = true; }, "bootloader",
         "Firmware is current, no update needed " + poeId + " bootloader", 25},
        {"flash refused", "oakdpropoe", [](daisim::Faults& f) { f.flashRefused = "Flash write error"; }, "bootloader",
         "Firmware update failed " + poeId + " bootloader: Flash write error", 57},
        // The bootloader's words, escaped: they can start no console line of their own.
        {"flash refused in words that forge a line", "oakdpropoe",
         [](daisim::Faults& f) { f.flashRefused = "Flash\nwrite\xc2\x85\x9b error"; }, "bootloader",
         "Firmware update failed " + poeId + " bootloader: Flash\\nwrite\\u0085\\x9B error", 57},
        {"bootloader mismatch", "oakdpropoe", [](daisim::Faults& f) { f.verifyMismatch = true; }, "bootloader",
         "Firmware update completed yet could not verify " + poeId + " bootloader", 95},
        {"connect refused", "oakdpropoe", [](daisim::Faults& f) { f.bootloaderConnectThrows = "Bootloader busy"; },
         "bootloader", "Bootloader busy", 15},
        {"IMU current", "oakd", {}, "imu", "Firmware is current, no update needed " + poeId + " imu", 15},
        {"IMU refused", "oakdpropoe", [](daisim::Faults& f) { f.imuUpdateRefused = true; }, "imu",
         "Firmware update not started " + poeId + " imu", 25},
        {"no IMU", "oakdlite", {}, "imu", "Firmware update not started " + poeId + " imu", 25},
        {"stuck at 60", "oakdpropoe", [](daisim::Faults& f) { f.imuUpdateStuckAt = 60; }, "imu",
         "Firmware update failed " + poeId + " imu: stalled at 60%", 52},
        {"fails at 40", "oakdpropoe", [](daisim::Faults& f) { f.imuUpdateFailsAt = 40; }, "imu",
         "Firmware update failed " + poeId + " imu", 43},
        {"IMU mismatch", "oakdpropoe", [](daisim::Faults& f) { f.verifyMismatch = true; }, "imu",
         "Firmware update completed yet could not verify " + poeId + " imu", 85},
        {"no samples", "oakdpropoe", [](daisim::Faults& f) { f.imuSilentAfterUpdate = true; }, "imu",
         "Firmware update completed yet could not verify " + poeId + " imu", 90},
        {"only zeros", "oakdpropoe", [](daisim::Faults& f) { f.imu.zeros = true; }, "imu",
         "Firmware update completed yet could not verify " + poeId + " imu", 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daisim::registry().clear();
        auto s = spec(poeId, poeAddress, c.preset);
        if (c.faults)
            c.faults(s.faults);
        auto camera = daisim::registry().add(s);
        Reports reports;
        auto pauses = std::make_shared<Pauses>();
        {
            // The cases without live data give up after one second of the camera's data.
            const auto timing = kx::test::steppedTiming(camera, pauses, 1s);
            const auto run = [&] {
                if (std::string(c.kind) == "imu")
                    kx::Sensor::updateIMUFirmware(poeId, c.kind, reports.report(), timing);
                else
                    kx::Sensor::updateBootloaderFirmware(poeId, c.kind, reports.report(), timing);
            };
            kx::test::expectError<std::runtime_error>(run, c.error);
        }
        const auto all = reports.all();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().first, c.lastReport);
        EXPECT_FALSE(camera.isOpen());
        EXPECT_TRUE(std::get<0>(dai::DeviceBase::getDeviceByMxId(poeId))) << "free again";
    }
}

// However long the update sits at one percentage, the polling gives up after the limit.
TEST_F(Firmware, AStalledImuUpdateGivesUpAfterTheLimitOfPolling)
{
    auto poe = addPoe([](daisim::Faults& f) { f.imuUpdateStuckAt = 60; });
    Reports reports;
    auto pauses = std::make_shared<Pauses>();
    auto timing = kx::test::steppedTiming(poe, pauses);
    timing.stallLimit = 5s;
    EXPECT_THROW(kx::Sensor::updateIMUFirmware(poeId, "imu", reports.report(), timing), std::runtime_error);
    // 20, 40, then 60 first seen and five more polls at it.
    EXPECT_EQ(pauses->all().size(), 8u);
    const auto all = reports.all();
    EXPECT_EQ(std::count(all.begin(), all.end(), Report{52, ""}), 6);
}

// An update stuck at one percentage is given up ten seconds (of the update's clock) after
// the percentage last moved, not a minute later: the whole update holds the Max thread.
TEST_F(Firmware, AStuckImuUpdateIsGivenUpTenSecondsAfterItLastMoved)
{
    auto poe = addPoe([](daisim::Faults& f) { f.imuUpdateStuckAt = 50; });
    Reports reports;
    auto pauses = std::make_shared<Pauses>();
    kx::test::expectError<std::runtime_error>(
        [&] { kx::Sensor::updateIMUFirmware(poeId, "imu", reports.report(), kx::test::steppedTiming(poe, pauses)); },
        "Firmware update failed " + poeId + " imu: stalled at 50%");
    // 20 and 40, then 50 first seen at the third second and polled until the thirteenth.
    const auto all = pauses->all();
    EXPECT_EQ(std::accumulate(all.begin(), all.end(), kx::Sensor::FirmwareTiming::Duration{0}), 13s);
    EXPECT_FALSE(poe.isOpen());
}

// The data check times out while the sensor keeps sending: its callback is gone and the
// camera closed before the update returns, so nothing reports into a finished update.
TEST_F(Firmware, ATimedOutDataCheckLeavesNoCallbackBehind)
{
    auto poe = addPoe();
    Reports reports;
    auto timing = kx::test::steppedTiming(poe, std::make_shared<Pauses>(), 1s);
    timing.liveFor = kx::Sensor::FirmwareTiming::Duration::max();
    // While the check's graph runs the stepper moves the camera, and the one pause the check
    // makes lasts until the data has shown (however long a loaded machine needs).
    const auto stepped = timing.pause;
    timing.pause = [&reports, poe, stepped](kx::Sensor::FirmwareTiming::Duration d) mutable {
        if (poe.nextTick())
            EXPECT_TRUE(reports.waitFor(Report{95, ""}, 60s)) << "no data while the check waited";
        else
            stepped(d);
    };
    std::size_t count = 0;
    {
        GraphStepper stepper(poe);
        kx::test::expectError<std::runtime_error>(
            [&] { kx::Sensor::updateIMUFirmware(poeId, "imu", reports.report(), timing); },
            "Firmware update completed yet could not verify " + poeId + " imu");
        EXPECT_FALSE(poe.isOpen());
        count = reports.all().size();
        EXPECT_EQ(reports.all().back(), (Report{95, ""})) << "the data came, just not for long enough";
    }
    EXPECT_EQ(reports.all().size(), count) << "nothing reported while the sensor was still stepped";
}

// Whether the data lasted is the sensor's own time: samples it took a tick apart stay a tick
// apart however late the host gets them.
TEST_F(Firmware, TheDataCheckMeasuresTheSensorsTimeNotTheHosts)
{
    auto poe = addPoe();
    Reports reports;
    auto timing = kx::test::steppedTiming(poe, std::make_shared<Pauses>(), 3s);
    timing.liveFor = 100ms; // three ticks of the sensor's, the most the check sees, are 67 ms
    const auto stepped = timing.pause;
    timing.pause = [poe, stepped, liveFor = timing.liveFor](kx::Sensor::FirmwareTiming::Duration d) mutable {
        if (!poe.nextTick()) {
            stepped(d);
            return;
        }
        // While the check runs, each pause lets more host time pass than the check asks of
        // the sensor (the point of the case, not a wait for anything), and one tick.
        std::this_thread::sleep_for(2 * liveFor);
        poe.step(1);
        ASSERT_TRUE(poe.drain());
    };
    kx::test::expectError<std::runtime_error>(
        [&] { kx::Sensor::updateIMUFirmware(poeId, "imu", reports.report(), timing); },
        "Firmware update completed yet could not verify " + poeId + " imu");
    EXPECT_EQ(reports.all().back(), (Report{95, ""}));
}

TEST(FirmwarePercent, FlashingFractionsAndImuPercentagesMapIntoTheirBands)
{
    const std::pair<float, std::uint64_t> flash[] = {
        {0.0f, 35}, {0.5f, 57}, {1.0f, 80}, {-1.0f, 35}, {2.0f, 80},
        {std::numeric_limits<float>::quiet_NaN(), 35}, {std::numeric_limits<float>::infinity(), 80},
        {-std::numeric_limits<float>::infinity(), 35}};
    for (const auto& [fraction, percent] : flash)
        EXPECT_EQ(kx::Sensor::flashPercent(fraction), percent) << fraction;
    const std::pair<unsigned, std::uint64_t> imu[] = {{0, 25}, {50, 47}, {100, 70}, {101, 70}, {4294967295u, 70}};
    for (const auto& [status, percent] : imu)
        EXPECT_EQ(kx::Sensor::imuUpdatePercent(status), percent) << status;
}

} // namespace
