// The "Sensor Camera Parameters" attributes, the live camera controls, and their handlers.
#include "external/AttributeRecords.h"
#include "external/AttributeValues.h"
#include "external/ExternalSymbols.h"

#include <optional>

using kx::max::Atoms;

namespace kx::attributes {

std::vector<Attribute> sensorCameraParameters()
{
    const char* exposureRange = "0...fps in \xC2\xB5sec and iso sensitivity (100...1600)";
    return {
        attribute("whitebalance", "white balance of color camera",
                  Binding::custom(report<&S::getWhiteBalance>, own<&S::setWhiteBalance>),
                  {style("enum"), enumvals({"auto", "1000...12000 K"})}),
        attribute("colorexposure", "color exposure and iso sensitivity",
                  Binding::custom(report<&S::getColorExposure>, own<&S::setColorExposure>),
                  {style("enum"), enumvals({"auto", exposureRange})}),
        attribute("colorfocus", "color focus", Binding::custom(report<&S::getColorFocus>, own<&S::setColorFocus>),
                  {style("enum"), enumvals({"auto", "0.0...1.0"})}),
        attribute("irdot", "infrared laser-dot brightness", setting(&Settings::irDot), {clip(0, 1)}),
        attribute("irflood", "infrared flood-light brightness", setting(&Settings::irFlood), {clip(0, 1)}),
        attribute("monoexposure", "mono exposure and iso sensitivity",
                  Binding::custom(report<&S::getMonoExposure>, own<&S::setMonoExposure>),
                  {style("enum"), enumvals({"auto", exposureRange})}),
        attribute("powerfreq", "power frequency filter", setting(&Settings::powerFrequency),
                  {style("enumindex"), enumvals({"off", "50 hz", "60 hz"})}),
    };
}

namespace {

// Exposure time and ISO: "auto", or numbers clamped to the camera's ranges.
t_max_err setExposure(Atoms args, const char* attribute, std::optional<std::int64_t>& exposure,
                      std::optional<std::int32_t>& iso)
{
    std::optional<std::int64_t> time;
    std::optional<std::int32_t> sensitivity;
    if (!isAuto(args[0])) {
        if (!isNumber(args[0]))
            return -1;
        time = clampTo<std::int64_t>(numberOf(args[0], attribute), 1, 5000000);
    }
    if (args.size() > 1 && !isAuto(args[1])) {
        if (!isNumber(args[1]))
            return -1;
        sensitivity = clampTo<std::int32_t>(numberOf(args[1], attribute), 100, 1600);
    }
    exposure = time;
    iso = sensitivity;
    return 0;
}

std::vector<atom> exposureAtoms(const std::optional<std::int64_t>& exposure, const std::optional<std::int32_t>& iso)
{
    if (!exposure && !iso)
        return {atom{symbols::auto_}};
    std::vector<atom> values{exposure ? atom{*exposure} : atom{symbols::auto_}};
    values.push_back(iso ? atom{static_cast<std::int64_t>(*iso)} : atom{symbols::auto_});
    return values;
}

} // namespace
} // namespace kx::attributes

using namespace kx::attributes;

t_max_err MaxDepthSensor::setWhiteBalance(Atoms args)
{
    if (isAuto(args[0])) {
        settings.whiteBalance.reset();
        return 0;
    }
    if (!isNumber(args[0]))
        return -1;
    settings.whiteBalance = clampTo<std::int32_t>(numberOf(args[0], "whitebalance"), 1000, 12000);
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getWhiteBalance() const
{
    if (!settings.whiteBalance)
        return {kx::max::atom{kx::symbols::auto_}};
    return {kx::max::atom{static_cast<std::int64_t>(*settings.whiteBalance)}};
}

t_max_err MaxDepthSensor::setColorExposure(Atoms args)
{
    return setExposure(args, "colorexposure", settings.colorExposure, settings.colorIso);
}

std::vector<kx::max::atom> MaxDepthSensor::getColorExposure() const
{
    return exposureAtoms(settings.colorExposure, settings.colorIso);
}

t_max_err MaxDepthSensor::setColorFocus(Atoms args)
{
    if (isAuto(args[0])) {
        settings.colorFocus.reset();
        return 0;
    }
    if (!isNumber(args[0]))
        return -1;
    settings.colorFocus = clampTo(numberOf(args[0], "colorfocus"), 0.0f, 1.0f);
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getColorFocus() const
{
    if (!settings.colorFocus)
        return {kx::max::atom{kx::symbols::auto_}};
    return {kx::max::atom{static_cast<double>(*settings.colorFocus)}};
}

t_max_err MaxDepthSensor::setMonoExposure(Atoms args)
{
    return setExposure(args, "monoexposure", settings.monoExposure, settings.monoIso);
}

std::vector<kx::max::atom> MaxDepthSensor::getMonoExposure() const
{
    return exposureAtoms(settings.monoExposure, settings.monoIso);
}
