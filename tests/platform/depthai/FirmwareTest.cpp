// Flashing bootloaders and updating the IMU's firmware on simulated devices: the progress
// they report, the versions they leave, and the faults that stop them.
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "SimFixture.h"

namespace {

using namespace std::chrono_literals;
using kx::test::SimRegistry;

// The fixture gives every test the same B2 device, plus helpers that run a flash or advance an IMU
// update. All of them work through the registry inherited from SimRegistry.
class Firmware : public SimRegistry {
protected:
    // Step mode is the default, so simulated time moves only when a test calls step; the real-time
    // test passes Mode::RealTime.
    static daisim::DeviceHandle addPoe(daisim::Mode mode = daisim::Mode::Step)
    {
        return daisim::registry().add(spec("0000000000000000B2", "169.254.1.222", "oakdpropoe", mode));
    }

    // fractions records every progress value in order. onCallingThread starts true and stays true
    // only if every callback ran on the thread that called flash.
    struct Flash {
        bool flashed = false;
        std::string message;
        std::vector<float> fractions;
        bool onCallingThread = true;
    };
    // When user is true this calls flashUserBootloader. Otherwise it flashes the factory
    // bootloader to FLASH as the NETWORK type, a combination the simulated device accepts, whereas
    // EMMC or USB throw logic_error.
    static Flash flash(dai::DeviceBootloader& bootloader, bool user)
    {
        Flash result;
        const auto caller = std::this_thread::get_id();
        // The lambda captures result and caller by reference, so it is valid only during the flash
        // call.
        const auto progress = [&](float f) {
            result.fractions.push_back(f);
            result.onCallingThread = result.onCallingThread && std::this_thread::get_id() == caller;
        };
        // std::tie unpacks the returned success flag and message into result.
        std::tie(result.flashed, result.message) =
            user ? bootloader.flashUserBootloader(progress)
                 : bootloader.flashBootloader(dai::DeviceBootloader::Memory::FLASH,
                                              dai::DeviceBootloader::Type::NETWORK, progress);
        return result;
    }

    // Advances the handle by ticks, then reads the status as (finished, percent); in Step mode the
    // status changes only through such steps.
    static std::tuple<bool, unsigned> stepAndRead(dai::Device& device, daisim::DeviceHandle& handle, int ticks)
    {
        handle.step(ticks);
        return device.getIMUFirmwareUpdateStatus();
    }
};

TEST_F(Firmware, FlashingRisesOnTheCallingThreadAndLeavesTheEmbeddedVersion)
{
    for (const bool user : {false, true}) {
        SCOPED_TRACE(user ? "user bootloader" : "factory bootloader");
        // Clearing the registry on each pass makes the second pass start from an unflashed device
        // rather than the one the first pass flashed.
        daisim::registry().clear();
        auto poe = addPoe();
        {
            // The true argument is what permits flashing: the read-only bootloader in
            // FlashingWhatIsNotSimulatedOrNotAllowedThrows throws invalid_argument instead.
            dai::DeviceBootloader bootloader(info(poe.mxid()), true);
            EXPECT_FALSE(bootloader.isEmbeddedVersion()) << "it waits in the bootloader on its flash";
            const Flash result = flash(bootloader, user);
            EXPECT_TRUE(result.flashed);
            EXPECT_EQ(result.message, "");
            // Progress is reported in quarters from 0 to 1, five calls in all.
            EXPECT_EQ(result.fractions, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
            EXPECT_TRUE(result.onCallingThread);
        }
        // A second bootloader, opened after the first is destroyed, reads back the flashed version
        // and whether a user bootloader was written.
        dai::DeviceBootloader again(info(poe.mxid()));
        EXPECT_EQ(again.getFlashedVersion(), dai::DeviceBootloader::getEmbeddedBootloaderVersion());
        EXPECT_EQ(again.isUserBootloader(), user);
    }
}

TEST_F(Firmware, FlashFaultsRefuseHalfWayOrLeaveTheOldVersion)
{
    auto poe = addPoe();
    // flashRefused stops the write after the 0.5 report, returns false with this text as the
    // message, and leaves the version at 0.0.24.
    poe.updateFaults([](daisim::Faults& f) { f.flashRefused = "Flash write error at 0x1000"; });
    {
        dai::DeviceBootloader bootloader(info(poe.mxid()), true);
        const Flash refused = flash(bootloader, true);
        EXPECT_FALSE(refused.flashed);
        EXPECT_EQ(refused.message, "Flash write error at 0x1000");
        EXPECT_EQ(refused.fractions, (std::vector<float>{0.0f, 0.25f, 0.5f}));
        EXPECT_EQ(bootloader.getFlashedVersion(), dai::Version(0, 0, 24));
    }
    // setFaults({}) clears every fault first, so the refusal does not carry over into the mismatch
    // case.
    poe.setFaults({});
    poe.updateFaults([](daisim::Faults& f) { f.verifyMismatch = true; });
    dai::DeviceBootloader bootloader(info(poe.mxid()), true);
    // With verifyMismatch the flash reports success, while the version read back stays the old
    // one.
    const Flash mismatched = flash(bootloader, false);
    EXPECT_TRUE(mismatched.flashed) << "the device says it worked";
    EXPECT_EQ(bootloader.getFlashedVersion(), dai::Version(0, 0, 24));
}

TEST_F(Firmware, FlashingWhatIsNotSimulatedOrNotAllowedThrows)
{
    auto poe = addPoe();
    daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    {
        dai::DeviceBootloader readOnly(info(poe.mxid()));
        // Without the second constructor argument, the bootloader refuses to flash and throws
        // invalid_argument.
        EXPECT_THROW(readOnly.flashBootloader([](float) {}), std::invalid_argument);
    }
    {
        dai::DeviceBootloader bootloader(info(poe.mxid()), true);
        // The command-file overload, EMMC memory and the USB type are each refused with
        // logic_error.
        EXPECT_THROW(bootloader.flashBootloader([](float) {}, "bootloader.cmd"), std::logic_error);
        EXPECT_THROW(bootloader.flashBootloader(dai::DeviceBootloader::Memory::EMMC,
                                                dai::DeviceBootloader::Type::NETWORK, [](float) {}),
                     std::logic_error);
        EXPECT_THROW(
            bootloader.flashBootloader(dai::DeviceBootloader::Memory::FLASH, dai::DeviceBootloader::Type::USB, [](float) {}),
            std::logic_error);
        // Once the bootloader is closed, flashing fails with runtime_error.
        bootloader.close();
        EXPECT_THROW(bootloader.flashUserBootloader([](float) {}), std::runtime_error);
    }
    dai::DeviceBootloader usb(info("0000000000000000A1"));
    // The USB device A1 runs the library's embedded bootloader, so flashing a user bootloader on
    // it throws.
    EXPECT_TRUE(usb.isEmbeddedVersion()) << "the library booted its own";
    EXPECT_THROW(usb.flashUserBootloader([](float) {}), std::runtime_error) << "no user bootloader on this one";
}

TEST_F(Firmware, TheImuUpdateAdvancesWithTheStepsAndChangesTheVersionWhenItFinishes)
{
    auto poe = addPoe();
    {
        dai::Device device(info(poe.mxid()));
        // Before any update has started, the status reads as finished at 0 percent.
        EXPECT_EQ(device.getIMUFirmwareUpdateStatus(), std::make_tuple(true, 0u)) << "nothing ran yet";
        ASSERT_TRUE(device.startIMUFirmwareUpdate(false));
        EXPECT_EQ(device.getIMUFirmwareUpdateStatus(), std::make_tuple(false, 0u));
        // Each 30 ticks add 20 percent, so 150 ticks finish the update, and the version changes
        // only at the end.
        for (unsigned percent : {20u, 40u, 60u, 80u}) {
            EXPECT_EQ(stepAndRead(device, poe, 30), std::make_tuple(false, percent));
            EXPECT_EQ(device.getIMUFirmwareVersion(), dai::Version(3, 1, 0)) << "not before it finished";
        }
        // The 45 ticks exceed the 30 still needed, yet the status stops at 100.
        EXPECT_EQ(stepAndRead(device, poe, 45), std::make_tuple(true, 100u));
        EXPECT_EQ(device.getIMUFirmwareVersion(), dai::Version(3, 2, 0));
        EXPECT_EQ(device.getIMUFirmwareUpdateStatus(), std::make_tuple(true, 100u)) << "and stays so";
        // With the update done and no graph running, step has nothing to advance and throws
        // logic_error.
        EXPECT_THROW(poe.step(1), std::logic_error) << "no graph and no update to step";
    }
    dai::Device reopened(info(poe.mxid()));
    EXPECT_EQ(reopened.getIMUFirmwareVersion(), dai::Version(3, 2, 0));
    // Not forced, an update to the firmware the sensor has does nothing; forced, it runs.
    ASSERT_TRUE(reopened.startIMUFirmwareUpdate(false));
    // An unforced update to the same firmware returns true, but it reports finished at 0 and
    // leaves nothing to step.
    EXPECT_EQ(reopened.getIMUFirmwareUpdateStatus(), std::make_tuple(true, 0u));
    EXPECT_THROW(poe.step(1), std::logic_error) << "no update started";
    ASSERT_TRUE(reopened.startIMUFirmwareUpdate(true));
    EXPECT_EQ(reopened.getIMUFirmwareUpdateStatus(), std::make_tuple(false, 0u));
}

TEST_F(Firmware, ImuUpdateFaultsRefuseStopOrFailIt)
{
    auto poe = addPoe();
    // The oakdlite preset has no IMU, so even a forced update returns false.
    daisim::registry().add(spec("0000000000000000A1", "1.3", "oakdlite"));
    {
        dai::Device noImu(info("0000000000000000A1"));
        EXPECT_FALSE(noImu.startIMUFirmwareUpdate(true));
    }
    poe.updateFaults([](daisim::Faults& f) { f.imuUpdateRefused = true; });
    {
        dai::Device device(info(poe.mxid()));
        EXPECT_FALSE(device.startIMUFirmwareUpdate(false));
    }
    poe.setFaults({});
    // imuUpdateStuckAt holds progress at 60, unfinished, however many ticks pass.
    poe.updateFaults([](daisim::Faults& f) { f.imuUpdateStuckAt = 60; });
    {
        dai::Device device(info(poe.mxid()));
        ASSERT_TRUE(device.startIMUFirmwareUpdate(false));
        EXPECT_EQ(stepAndRead(device, poe, 1000), std::make_tuple(false, 60u));
        EXPECT_EQ(stepAndRead(device, poe, 1000), std::make_tuple(false, 60u));
    }
    poe.setFaults({});
    // imuUpdateFailsAt ends the update as finished at 40 percent and keeps the old version.
    poe.updateFaults([](daisim::Faults& f) { f.imuUpdateFailsAt = 40; });
    {
        dai::Device device(info(poe.mxid()));
        ASSERT_TRUE(device.startIMUFirmwareUpdate(false));
        EXPECT_EQ(stepAndRead(device, poe, 30), std::make_tuple(false, 20u));
        EXPECT_EQ(stepAndRead(device, poe, 30), std::make_tuple(true, 40u));
        EXPECT_EQ(device.getIMUFirmwareVersion(), dai::Version(3, 1, 0));
    }
    poe.setFaults({});
    poe.updateFaults([](daisim::Faults& f) { f.verifyMismatch = true; });
    dai::Device device(info(poe.mxid()));
    ASSERT_TRUE(device.startIMUFirmwareUpdate(false));
    EXPECT_EQ(stepAndRead(device, poe, 150), std::make_tuple(true, 100u));
    EXPECT_EQ(device.getIMUFirmwareVersion(), dai::Version(3, 1, 0)) << "finished, yet the old firmware";
}

TEST_F(Firmware, InRealTimeTheImuUpdateFollowsTheScaledDeviceClock)
{
    // The update follows the device clock scaled by 0.01. The loop below polls until the update
    // reports finished or 10 s of wall time have passed.
    daisim::registry().setTimeScale(0.01);
    auto poe = addPoe(daisim::Mode::RealTime);
    dai::Device device(info(poe.mxid()));
    ASSERT_TRUE(device.startIMUFirmwareUpdate(false));
    unsigned last = 0;
    bool rising = true;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::tuple<bool, unsigned> status{false, 0};
    while (!std::get<0>(status) && std::chrono::steady_clock::now() < deadline) {
        status = device.getIMUFirmwareUpdateStatus();
        // rising stays true only if no poll reads a lower percent than the one before it.
        rising = rising && std::get<1>(status) >= last;
        last = std::get<1>(status);
        std::this_thread::yield();
    }
    daisim::registry().setTimeScale(1.0);
    // If the deadline ended the loop, status is still unfinished and this check fails.
    EXPECT_EQ(status, std::make_tuple(true, 100u));
    EXPECT_TRUE(rising);
    EXPECT_EQ(device.getIMUFirmwareVersion(), dai::Version(3, 2, 0));
}

// Samples an accelerometer graph delivers over `ticks` steps.
std::size_t imuSamples(const dai::DeviceInfo& found, daisim::DeviceHandle& handle, int ticks)
{
    dai::Pipeline pipeline;
    auto imu = pipeline.create<dai::node::IMU>();
    // The accelerometer at 60 Hz is the only sensor, and its data goes to the host on the stream
    // imu.
    imu->enableIMUSensor(dai::IMUSensor::ACCELEROMETER_RAW, 60);
    auto out = pipeline.create<dai::node::XLinkOut>();
    out->setStreamName("imu");
    imu->out.link(out->input);
    dai::Device device(pipeline, found);
    // The queue holds 100 messages and is non-blocking, so when it is full it drops old messages
    // instead of stalling the device.
    auto queue = device.getOutputQueue("imu", 100, false);
    handle.step(ticks);
    // Reading happens only after step and drain, because tryGetAll does not wait and returns only
    // what is already queued.
    handle.drain();
    std::size_t samples = 0;
    // Each IMUData may carry several packets, so the packets are summed instead of counting
    // messages.
    for (const auto& data : queue->tryGetAll<dai::IMUData>())
        samples += data->packets.size();
    return samples;
}

TEST_F(Firmware, AnImuSilencedByItsUpdateSendsNothingOnceUpdated)
{
    auto poe = addPoe();
    // With imuSilentAfterUpdate, the IMU keeps sending samples until an update has completed, and
    // sends none after that.
    poe.updateFaults([](daisim::Faults& f) { f.imuSilentAfterUpdate = true; });
    EXPECT_GT(imuSamples(info(poe.mxid()), poe, 10), 0u) << "before the update it measures";
    {
        dai::Device device(info(poe.mxid()));
        ASSERT_TRUE(device.startIMUFirmwareUpdate(false));
        EXPECT_EQ(stepAndRead(device, poe, 150), std::make_tuple(true, 100u));
    }
    EXPECT_EQ(imuSamples(info(poe.mxid()), poe, 10), 0u);
}

TEST_F(Firmware, TheFirmwareFaultsLoadFromJson)
{
    auto poe = addPoe();
    // Every firmware fault can be set from JSON, and the numeric fields come back as unsigned
    // values.
    poe.loadFaults(R"({"flashRefused": "no", "verifyMismatch": true, "imuUpdateRefused": true,
                       "imuUpdateStuckAt": 60, "imuUpdateFailsAt": 99, "imuSilentAfterUpdate": true})");
    const daisim::Faults f = poe.faults();
    EXPECT_EQ(f.flashRefused, "no");
    EXPECT_TRUE(f.verifyMismatch);
    EXPECT_TRUE(f.imuUpdateRefused);
    EXPECT_EQ(f.imuUpdateStuckAt, 60u);
    EXPECT_EQ(f.imuUpdateFailsAt, 99u);
    EXPECT_TRUE(f.imuSilentAfterUpdate);
}

} // namespace
