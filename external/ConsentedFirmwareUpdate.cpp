#include "external/ConsentedFirmwareUpdate.h"

#include "external/Banner.h"
#include "external/FirmwareConsent.h"
#include "platform/max/MaxApi.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

namespace kx {
namespace {

std::string expectedAgreement(const std::string& id, const std::string& kind, const FirmwareServices& services)
{
    const std::string version = versionText();
    return agreementText(confirmationCode({id, kind, version, static_cast<std::int16_t>(maxversion()),
                                           consentDay(services.utcNow())}));
}

} // namespace

std::string firmwareIdText(const max::atom& id)
{
    if (id.type() == A_FLOAT)
        return fmt::format("{}", atom_getfloat(&id.raw()));
    return fmt::format("{}", id);
}

void firmwareUpdate(max::Atoms args, const FirmwareServices& services)
{
    if (args.size() < 3)
        throw std::invalid_argument("firmware update needs an id and a kind");
    const std::string id = firmwareIdText(args[1]);
    const std::string kind = fmt::format("{}", args[2]);
    const std::string expected = expectedAgreement(id, kind, services);
    if (args.size() != 4 || fmt::format("{}", args[3]) != expected)
        throw std::runtime_error(fmt::format("{}: firmware update {} {} \"{}\"", "Resend with your agreement",
                                             utility::echoed(id), utility::echoed(kind), expected));

    utility::ProgressDialog dialog(services.progressSink(), "kx.oriel", "Firmware update",
                                   Sensor::firmwareText::preparing, "");
    const Sensor::ProgressReport report = [&dialog](std::uint64_t percent, const std::string& text) {
        if (!text.empty())
            dialog.setLine(2, text);
        dialog.setProgress(percent, 100);
        return dialog.hasUserCancelled();
    };
    if (kind == "imu")
        Sensor::updateIMUFirmware(id, kind, report, services.timing);
    else if (kind == "bootloader")
        Sensor::updateBootloaderFirmware(id, kind, report, services.timing);
    else
        throw std::runtime_error(
            fmt::format("{} {} {}", "Firmware management not available", utility::echoed(id), utility::echoed(kind)));
}

} // namespace kx
