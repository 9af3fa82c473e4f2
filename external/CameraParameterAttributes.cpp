// The "Sensor Camera Parameters" attributes, the live camera controls, and their handlers.
#include "external/AttributeRecords.h"
#include "external/AttributeValues.h"
#include "external/ExternalSymbols.h"
#include "sensor/CameraControls.h"

#include <cstdint>
#include <exception>
#include <limits>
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
        attribute("irdot", "infrared laser-dot brightness",
                  setting(&DriverSettings::irDot, own<&S::setIrDot>).takingNumbers(0, 1)),
        attribute("irflood", "infrared flood-light brightness",
                  setting(&DriverSettings::irFlood, own<&S::setIrFlood>).takingNumbers(0, 1)),
        attribute("monoexposure", "mono exposure and iso sensitivity",
                  Binding::custom(report<&S::getMonoExposure>, own<&S::setMonoExposure>),
                  {style("enum"), enumvals({"auto", exposureRange})}),
        attribute("powerfreq", "power frequency filter",
                  setting(&DriverSettings::powerFrequency, own<&S::setPowerFrequency>).takingNumbers(),
                  {style("enumindex"), enumvals({"off", "50 hz", "60 hz"})}),
    };
}

namespace {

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

// The live controls act at once on a started device and are stored once sent, or while
// there is nothing to send to; open sends them again from the stored values. The device
// stays started or stopped from the send to the store (the object lock held shared).
t_max_err MaxDepthSensor::setWhiteBalance(Atoms args)
{
    std::optional<std::int32_t> kelvin;
    if (!readAutoOr(args[0], "whitebalance", 1000, 12000, kelvin))
        return refuse("whitebalance", "Takes auto or 1000 to 12000 K");
    const auto held = kx::sharedUnlessHeld(lock);
    oak.setWhiteBalance(kelvin);
    settings.driver.whiteBalance = kelvin;
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getWhiteBalance() const
{
    if (!settings.driver.whiteBalance)
        return {kx::max::atom{kx::symbols::auto_}};
    return {kx::max::atom{static_cast<std::int64_t>(*settings.driver.whiteBalance)}};
}

t_max_err MaxDepthSensor::changeExposure(Atoms args, const char* attribute, std::optional<std::int64_t>& exposure,
                                         std::optional<std::int32_t>& iso,
                                         bool (kx::Sensor::Oak::*send)(std::optional<std::int64_t>,
                                                                       std::optional<std::int32_t>))
{
    std::optional<std::int64_t> time;
    std::optional<std::int32_t> sensitivity;
    if (!readAutoOr<std::int64_t>(args[0], attribute, 1, 5000000, time) ||
        (args.size() > 1 && !readAutoOr(args[1], attribute, 100, 1600, sensitivity)))
        return refuse(attribute, "Takes auto or an exposure in \xC2\xB5sec, then auto or an ISO");
    const auto held = kx::sharedUnlessHeld(lock);
    (oak.*send)(time, sensitivity);
    exposure = time;
    iso = sensitivity;
    return 0;
}

t_max_err MaxDepthSensor::setColorExposure(Atoms args)
{
    return changeExposure(args, "colorexposure", settings.driver.colorExposure, settings.driver.colorIso,
                          &kx::Sensor::Oak::setColorExposure);
}

std::vector<kx::max::atom> MaxDepthSensor::getColorExposure() const
{
    return exposureAtoms(settings.driver.colorExposure, settings.driver.colorIso);
}

t_max_err MaxDepthSensor::setMonoExposure(Atoms args)
{
    return changeExposure(args, "monoexposure", settings.driver.monoExposure, settings.driver.monoIso,
                          &kx::Sensor::Oak::setMonoExposure);
}

std::vector<kx::max::atom> MaxDepthSensor::getMonoExposure() const
{
    return exposureAtoms(settings.driver.monoExposure, settings.driver.monoIso);
}

// A fixed-focus camera refuses the lens with an error; the value stays stored for a camera
// that has one. A lens the camera did not take (its control stream full or gone) changes
// nothing.
t_max_err MaxDepthSensor::setColorFocus(Atoms args)
{
    std::optional<float> focus;
    if (!readAutoOr(args[0], "colorfocus", 0.0f, 1.0f, focus))
        return refuse("colorfocus", "Takes auto or 0.0 to 1.0");
    const auto held = kx::sharedUnlessHeld(lock);
    try {
        oak.setColorFocus(focus);
    } catch (const std::invalid_argument&) {
        settings.driver.colorFocus = focus;
        throw;
    }
    settings.driver.colorFocus = focus;
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getColorFocus() const
{
    if (!settings.driver.colorFocus)
        return {kx::max::atom{kx::symbols::auto_}};
    return {kx::max::atom{static_cast<double>(*settings.driver.colorFocus)}};
}

namespace {

// 50 and 60 Hz are stored as their menu positions; any other value is kept as given, and
// the camera takes it as anti-banding off.
std::int32_t powerFrequencyOf(std::int32_t value)
{
    if (value == 50)
        return kx::Sensor::powerFrequency50Hz;
    if (value == 60)
        return kx::Sensor::powerFrequency60Hz;
    return value;
}

} // namespace

// A failed send is a refusal.
t_max_err MaxDepthSensor::setPowerFrequency(Atoms args)
{
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    const std::int32_t value = powerFrequencyOf(integerIn(args[0], "powerfreq", low, high));
    if (value == settings.driver.powerFrequency)
        return 0;
    const auto held = kx::sharedUnlessHeld(lock);
    try {
        oak.setPowerFrequency(value);
    } catch (const std::exception&) {
        return refuse("powerfreq", "The camera did not take the power frequency");
    }
    settings.driver.powerFrequency = value;
    return 0;
}

// The dot projector through the mono cameras' control stream, the flood light directly.
t_max_err MaxDepthSensor::setIrDot(Atoms args)
{
    const float intensity = clampTo(numberOf(args[0], "irdot"), 0.0f, 1.0f);
    const auto held = kx::sharedUnlessHeld(lock);
    if (oak.monoControlQueue)
        oak.setIrDotBrightness(intensity);
    settings.driver.irDot = intensity;
    return 0;
}

t_max_err MaxDepthSensor::setIrFlood(Atoms args)
{
    const float intensity = clampTo(numberOf(args[0], "irflood"), 0.0f, 1.0f);
    const auto held = kx::sharedUnlessHeld(lock);
    oak.setIrFloodBrightness(intensity);
    settings.driver.irFlood = intensity;
    return 0;
}
