// A firmware update as the `firmware update` message asks for it: the agreement checked
// first, then the update with its progress display.
#pragma once

#include "max/Atom.h"
#include "sensor/FirmwareUpdate.h"
#include "utility/ProgressDialog.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kx {

// What an update takes from its surroundings; the defaults are the machine's own.
struct FirmwareServices {
    // The UTC time whose day enters the confirmation code.
    std::function<std::chrono::system_clock::time_point()> utcNow = [] { return std::chrono::system_clock::now(); };
    // Where the progress display goes.
    std::function<std::unique_ptr<utility::ProgressSink>()> progressSink = utility::makeLoggerProgressSink;
    Sensor::FirmwareTiming timing;
};

// The camera an atom names: a symbol's text, an integer in decimal, and a float in its
// shortest form, so that a USB port typed as 1.3 (which the patch makes a float) names
// port "1.3" as @idsensor reads it.
std::string firmwareIdText(const max::atom& id);

// `args` are "update", the id, the kind and the agreement (at least three atoms). What could
// never be updated is refused before any agreement is asked, and nothing is shown: a kind
// other than "imu" or "bootloader" ("Firmware management not available ID KIND: ..." with the
// forms), more than four atoms ("Invalid firmware message: ..." with the agreement's form),
// and a bootloader update of a camera not waiting in its network bootloader (the update's
// own refusals, Sensor::checkBootloaderUpdate). Then, without a fourth atom, throws
// std::runtime_error `Resend with your agreement: firmware update ID KIND "TEXT"` with today's
// agreement to send (the id and the kind cut as echoes are, utility/EchoedText.h); with one
// that is not that text byte for byte, the same followed by why and the agreement's form.
// Otherwise shows the progress display, runs the update and closes the display, also when the
// update fails.
void firmwareUpdate(max::Atoms args, const FirmwareServices& services);

} // namespace kx
