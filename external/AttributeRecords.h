// The words the attribute categories of kx.oriel are written in: bindings, properties, flags
// and the rule that refuses a change while the sensor is open.
#pragma once

#include "external/MaxDepthSensor.h"
#include "max/AttributeTrampolines.h"
#include "max/ObjectLayout.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kx::attributes {

using max::Attribute;
using max::atom;
using Binding = Attribute::Binding;
using Meta = Attribute::Meta;
using S = MaxDepthSensor;
using Settings = MaxDepthSensor::Settings;
using Sensor::DriverSettings;
using Sensor::PipelineSettings;
using Sensor::TrackingSettings;

// Accessors deferred and usurped on the low-priority queue, so they run on the main thread.
inline constexpr std::uint32_t standardFlags = ATTR_GET_DEFER_LOW | ATTR_SET_USURP_LOW;
// ...and opaque to the user for getting and setting: only the system sets them.
inline constexpr std::uint32_t systemOnlyFlags = standardFlags | ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER;
// ...and opaque to the user for getting.
inline constexpr std::uint32_t hiddenGetterFlags = standardFlags | ATTR_GET_OPAQUE_USER;

template <max::SetterHandler<S> H>
constexpr max::AttributeSetter own = &max::setterTrampoline<S, H>;
template <max::GetterHandler<S> H>
constexpr max::AttributeGetter report = &max::getterTrampoline<S, H>;

// The gate of the settings that take effect when the sensor opens and are refused before
// anything else: while it is open a change is refused and, with @verbose,
// "<attribute>: Read-only while sensor is open" posted. The sensor may open between the gate
// and the setter, which asks again, under the object lock, as it stores. Settings that take
// their current value first ask the sensor themselves.
inline bool sensorOpen(t_object* x, t_object* attr)
{
    auto* self = reinterpret_cast<S*>(max::wrappedObject(x));
    if (self == nullptr)
        return true;
    auto* name = static_cast<t_symbol*>(object_method(attr, _sym_getname));
    return self->refusedWhileOpen(name ? name->s_name : "");
}

// The part of the settings record that holds the fields of `Part`.
constexpr auto partOf(std::type_identity<DriverSettings>) { return &Settings::driver; }
constexpr auto partOf(std::type_identity<PipelineSettings>) { return &Settings::pipeline; }
constexpr auto partOf(std::type_identity<TrackingSettings>) { return &Settings::tracking; }
constexpr auto partOf(std::type_identity<InferenceSettings>) { return &Settings::inference; }
constexpr auto partOf(std::type_identity<ObjectSettings>) { return &Settings::object; }

// A field of a part of the settings record.
template <class Part, class M>
Binding setting(M Part::*field, max::AttributeSetter setter = nullptr)
{
    return Binding::member(&S::settings, partOf(std::type_identity<Part>{}), field, setter);
}

template <class M>
Binding member(M S::*field, max::AttributeSetter setter = nullptr)
{
    return Binding::member(field, setter);
}

inline Meta basic() { return Meta::of("basic", 1); }
inline Meta invisible() { return Meta::of("invisible", 1); }
inline Meta style(const char* kind) { return Meta::of("style", std::string_view{kind}); }

inline Meta enumvals(std::initializer_list<const char*> items)
{
    std::vector<atom> atoms;
    for (const char* item : items)
        atoms.emplace_back(std::string_view{item});
    return Meta::of("enumvals", std::move(atoms));
}

inline Meta enumvals(std::initializer_list<int> numbers)
{
    std::vector<atom> atoms;
    for (int n : numbers)
        atoms.emplace_back(n);
    return Meta::of("enumvals", std::move(atoms));
}

inline Meta enumvals(std::vector<atom> atoms)
{
    return Meta::of("enumvals", std::move(atoms));
}

// A menu its setter checks against (positionIn, offers).
inline Meta enumvals(std::span<const std::string_view> menu)
{
    return enumvals(std::vector<atom>(menu.begin(), menu.end()));
}

inline Meta enumvals(std::span<const int> menu)
{
    return enumvals(std::vector<atom>(menu.begin(), menu.end()));
}

inline Attribute attribute(const char* name, const char* label, Binding binding,
                           std::vector<Attribute::Property> properties = {}, std::uint32_t flags = standardFlags)
{
    return Attribute{name, label, binding, std::move(properties), flags};
}

// The categories in the order the inspector shows them, each beside its own handlers.
std::vector<Attribute> sensorVisual();
std::vector<Attribute> sensorVisualAdjustment();
std::vector<Attribute> sensorPhysical();
std::vector<Attribute> sensorRegistration();
std::vector<Attribute> sensorCameraParameters();
std::vector<Attribute> machineLearning();

} // namespace kx::attributes
