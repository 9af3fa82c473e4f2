// Updating a camera's firmware: its bootloader, or its inertial sensor's. Both run on the
// calling thread for seconds, report how far they got, check the result by connecting
// again, and fail with a std::runtime_error that names the camera and the kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kx::Sensor {

// Told the percentage done (0 to 100) and a text for the display (empty: keep the one
// shown); returns whether the user asked to cancel, which an update does not heed.
// Called from the updating thread, from inside the library's flashing, and once from the
// library's thread that delivers the inertial sensor's first data after an update.
using ProgressReport = std::function<bool(std::uint64_t percent, const std::string& text)>;

namespace firmwareText {
inline constexpr std::string_view preparing = "Preparing. Do not unplug devices. Please wait...";
inline constexpr std::string_view updating = "Updating. Do not unplug devices. Please wait...";
inline constexpr std::string_view verifying = "Verifying. Do not unplug devices. Please wait...";
inline constexpr std::string_view success = "Firmware update success";
} // namespace firmwareText

// The waits of an update. Tests replace the pause and the clock (together), shorten the
// limits, or both.
struct FirmwareTiming {
    using Clock = std::chrono::steady_clock;
    using Duration = Clock::duration;

    // Every pause of an update (between its steps, and between polls of the inertial
    // sensor's update) goes through here.
    std::function<void(Duration)> pause = [](Duration d) { std::this_thread::sleep_for(d); };
    // The clock a stall is measured on.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // An inertial-sensor update whose percentage stays the same this long has stalled, and
    // fails: the update holds the Max thread, and a healthy one moves every second or two.
    Duration stallLimit = std::chrono::seconds(10);
    // How long the updated inertial sensor's data is awaited: it is checked every second,
    // between pauses, until they add up to this.
    Duration liveDataLimit = std::chrono::seconds(60);
    // Data counts as live once the sensor takes a sample this long after its first, by its
    // own clock.
    Duration liveFor = std::chrono::milliseconds(500);
};

// Whether the camera can take a bootloader update at all, asked before the user is asked to
// agree: it must wait in its network bootloader. Finds it and reads its bootloader's type
// over a brief connection; refuses as the update does, with
// "Device has no firmware or it is not ready to connect ID: ..." or
// "Firmware update not supported ID KIND: ...", or with findDevice's and the library's errors.
void checkBootloaderUpdate(const std::string& id, const std::string& kind);

// Flashes the library's bootloader onto the camera waiting in its network bootloader.
void updateBootloaderFirmware(const std::string& id, const std::string& kind, const ProgressReport& report,
                              const FirmwareTiming& timing = {});

// Updates the inertial sensor to the library's firmware, then checks that it measures.
void updateIMUFirmware(const std::string& id, const std::string& kind, const ProgressReport& report,
                       const FirmwareTiming& timing = {});

// The percentage shown for the library's flashing fraction (0 to 1): 35 to 80. Fractions out
// of range, and NaN, count as their nearest end (NaN as 0).
std::uint64_t flashPercent(float fraction);
// The percentage shown for the inertial update's own percentage (0 to 100): 25 to 70.
std::uint64_t imuUpdatePercent(unsigned percent);

} // namespace kx::Sensor
