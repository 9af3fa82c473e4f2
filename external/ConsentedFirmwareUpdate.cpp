/*
 * Checks and runs a firmware update asked for by the firmware update message. Kinds that can never
 * be updated, extra atoms and bootloader updates the camera cannot take are refused first, before
 * any agreement is shown. The confirmation code comes from the id, kind, version text, Max version
 * and the UTC day. Without the exact agreement text, the error tells the user what to resend. Once
 * it matches, a progress dialog follows the imu or bootloader update.
 */
#include "external/ConsentedFirmwareUpdate.h"

#include "external/Banner.h"
#include "external/FirmwareConsent.h"
#include "platform/max/MaxApi.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace kx {
namespace {

constexpr std::string_view imuKind = "imu";
constexpr std::string_view bootloaderKind = "bootloader";

// A fifth atom is most often the code typed after the closing quote.
constexpr const char* extraAtoms =
    "Invalid firmware message: takes update ID KIND \"AGREEMENT\", the agreement one text in quotes with its code "
    "inside them, and nothing after it";

// The form every mismatch ends with.
constexpr const char* agreementForm = "the agreement is the sentence, \" ESIGN \" and the code, all inside the quotes";

} // namespace

std::string firmwareIdText(const max::atom& id)
{
    // Formatted by fmt rather than the atom's usual text, so a port typed as 1.3 reads back as
    // "1.3".
    if (id.type() == A_FLOAT)
        return fmt::format("{}", atom_getfloat(&id.raw()));
    return max::atomText(id);
}

void firmwareUpdate(max::Atoms args, const FirmwareServices& services)
{
    // args[0] is the "update" word and is not read here.
    if (args.size() < 3)
        throw std::invalid_argument("firmware update needs an id and a kind");
    const std::string id = firmwareIdText(args[1]);
    const std::string kind = max::atomText(args[2]);
    // What can never be updated is refused before the user is asked to agree to it.
    if (kind != imuKind && kind != bootloaderKind)
        throw std::runtime_error(fmt::format("{} {} {}: takes update ID imu, or update ID bootloader",
                                             "Firmware management not available", utility::echoed(id),
                                             utility::echoed(kind)));
    // Checked after the kind, so a wrong kind is reported even when extra atoms also follow.
    if (args.size() > 4)
        throw std::invalid_argument(extraAtoms);
    if (kind == bootloaderKind)
        Sensor::checkBootloaderUpdate(id, kind);

    // The code changes with the UTC day, the build's version text and the Max version, so an
    // agreement sent on another day or build no longer matches. versionText throws when the build
    // has no build-id.
    const std::string code = confirmationCode({id, kind, versionText(), static_cast<std::int16_t>(maxversion()),
                                               consentDay(services.utcNow())});
    const std::string expected = agreementText(code);
    const std::string ask =
        fmt::format("{}: firmware update {} {} \"{}\"", "Resend with your agreement", utility::echoed(id),
                    utility::echoed(kind), expected);
    if (args.size() != 4)
        throw std::runtime_error(ask);
    // Compared byte for byte; a mismatch repeats the request and adds why it differs.
    if (const std::string given = max::atomText(args[3]); given != expected)
        throw std::runtime_error(
            fmt::format("{}; {} ({})", ask, agreementMismatch(given, code), agreementForm));

    // The dialog lives until the function returns or throws, including when the update fails.
    utility::ProgressDialog dialog(services.progressSink(), "kx.oriel", "Firmware update",
                                   Sensor::firmwareText::preparing, "");
    // Returning true tells the update the user cancelled. Empty text keeps the dialog's second
    // line as it was, and the percent is shown out of 100.
    const Sensor::ProgressReport report = [&dialog](std::uint64_t percent, const std::string& text) {
        if (!text.empty())
            dialog.setLine(2, text);
        dialog.setProgress(percent, 100);
        return dialog.hasUserCancelled();
    };
    if (kind == imuKind)
        Sensor::updateIMUFirmware(id, kind, report, services.timing);
    else
        Sensor::updateBootloaderFirmware(id, kind, report, services.timing);
}

} // namespace kx
