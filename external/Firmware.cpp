// The firmware message: the versions a camera runs, and updates once the user agreed.
// Replies go out of the dump outlet; a failure, or a form it does not take, leaves by
// exception and sends nothing.
#include "external/MaxDepthSensor.h"

#include "external/AttributeValues.h"
#include "external/ConsentedFirmwareUpdate.h"
#include "external/ExternalSymbols.h"
#include "external/ModuleStartup.h"
#include "sensor/FirmwareStatus.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>

#include <shared_mutex>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

namespace {

void send(void* outlet, t_symbol* selector, const std::vector<kx::max::atom>& atoms)
{
    std::vector<t_atom> raw;
    raw.reserve(atoms.size());
    for (const auto& a : atoms)
        raw.push_back(a.raw());
    outlet_anything(outlet, selector, static_cast<short>(raw.size()), raw.data());
}

// The forms the message takes, for any other.
constexpr const char* firmwareUsage =
    "Invalid firmware message: takes version ID, or update ID KIND (imu or bootloader)";

} // namespace

std::vector<std::vector<kx::max::atom>> MaxDepthSensor::firmwareVersions(const kx::max::atom& id)
{
    std::vector<std::vector<kx::max::atom>> rows;
    for (const auto& texts : kx::Sensor::firmwareStatus(kx::firmwareIdText(id))) {
        std::vector<kx::max::atom> row;
        for (const auto& text : texts)
            row.emplace_back(std::string_view{text});
        rows.push_back(std::move(row));
    }
    return rows;
}

void MaxDepthSensor::refuseOwnOpenCamera(const kx::max::atom& id, std::string_view form)
{
    std::shared_lock shared(lock);
    const std::string text = kx::firmwareIdText(id);
    if (namesOpenCamera(text))
        throw std::runtime_error(fmt::format("Sensor {} is open in this box: close it, then send firmware {} again",
                                             kx::utility::echoed(text), form));
}

void MaxDepthSensor::firmware(std::int32_t, symbol, Atoms args)
{
    if (kx::moduleDisabled)
        throw std::runtime_error("kx.oriel has been disabled due to previously reported problems");
    if (args.empty())
        throw std::invalid_argument(firmwareUsage);
    t_symbol* const form = kx::attributes::symbolOf(args[0]);
    void* dump = messageOutlets[1];
    if (args.size() > 1 && (form == kx::symbols::version || form == kx::symbols::update))
        refuseOwnOpenCamera(args[1], form->s_name);
    if (form == kx::symbols::version && args.size() == 2) {
        // Every row is gathered before the first goes out: a failure sends none.
        for (const auto& row : firmwareVersions(args[1]))
            send(dump, kx::symbols::firmware, row);
    } else if (form == kx::symbols::update && args.size() > 2) {
        kx::firmwareUpdate(args, firmwareServices);
        consolePost << "Firmware update success";
        consolePost.flush();
        send(dump, kx::symbols::firmware, {args[0], args[1], args[2], kx::max::atom(1)});
    } else {
        throw std::invalid_argument(firmwareUsage);
    }
}
