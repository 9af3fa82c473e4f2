// The "Machine Learning (ml)" attributes, the patch's own model, and their handlers.
#include "external/AttributeRecords.h"
#include "external/AttributeValues.h"
#include "external/InferenceMenus.h"
#include "external/InferenceSelection.h"
#include "ml/InputProgram.h"

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

using kx::max::Atoms;

namespace {

// @mlinput's atoms as the action language reads them.
std::vector<kx::ActionToken> programOf(const std::vector<kx::max::AtomValue>& values)
{
    struct Token {
        kx::ActionToken operator()(std::monostate) const { return kx::NoValue::empty; }
        kx::ActionToken operator()(std::int64_t number) const { return number; }
        kx::ActionToken operator()(double number) const { return number; }
        kx::ActionToken operator()(std::string_view text) const { return std::string(text); }
        kx::ActionToken operator()(t_object*) const { return kx::NoValue::pointer; }
    };
    std::vector<kx::ActionToken> program;
    program.reserve(values.size());
    for (const auto& value : values)
        program.push_back(std::visit(Token{}, value));
    return program;
}

} // namespace

namespace kx::attributes {

std::vector<Attribute> machineLearning()
{
    return {
        attribute("mlcompute", "ml compute type and device",
                  Binding::custom(report<&S::getMlCompute>, own<&S::setMlCompute>),
                  {style("enum"), enumvals(machineLearningDeviceMenu())}),
        attribute("mlinput", "ml input, e.g. color rgb resize 256 160 float32 nchw",
                  Binding::custom(report<&S::getMlInput>, own<&S::setMlInput>).refusedWhen(sensorOpen), {basic()}),
        attribute("mlmodel", "ml model",
                  setting(&InferenceSettings::model, own<&S::setMlModel>).refusedWhen(sensorOpen),
                  {basic(), style("file")}),
    };
}

} // namespace kx::attributes

using namespace kx::attributes;

// The twin handler of @mlcompute and @skelcompute. A first atom that is no symbol is
// reported even while the sensor is open, so this setter checks the open sensor itself,
// after that test. Both look in the whole provider list, whatever their menus offer.
t_max_err MaxDepthSensor::setInference(Atoms args, const char* attribute, std::string_view& provider,
                                       std::string_view& device)
{
    const std::string failure = fmt::format("Invalid @{}", attribute);
    if (args[0].type() != A_SYM)
        throw std::runtime_error(failure);
    return storeWhileClosed(attribute, [&] {
        const kx::InferenceSelection chosen = kx::selectInference(kx::inferenceProviders(false), args, failure.c_str());
        provider = chosen.provider;
        device = chosen.device;
    });
}

t_max_err MaxDepthSensor::setMlCompute(Atoms args)
{
    return setInference(args, "mlcompute", settings.inference.compute, settings.inference.device);
}

std::vector<kx::max::atom> MaxDepthSensor::getMlCompute() const
{
    return kx::inferenceAtoms(settings.inference.compute, settings.inference.device);
}

// Not looked for here: the file is opened when a pipeline is built.
t_max_err MaxDepthSensor::changeModel(Atoms args, std::string_view attribute, std::filesystem::path& model)
{
    auto path = normalPathOf(args[0]);
    if (!path)
        return refuse(attribute, "Takes a file path");
    return storeWhileClosed(attribute, [&] { model = std::move(*path); });
}

t_max_err MaxDepthSensor::setMlModel(Atoms args)
{
    return changeModel(args, "mlmodel", settings.inference.model);
}

// Refused unless it begins with color, the one input picture there is.
t_max_err MaxDepthSensor::setMlInput(Atoms args)
{
    std::vector<kx::max::AtomValue> first;
    kx::max::assign(first, args.first(1));
    if (const auto refusal = kx::inputNameRefusal(programOf(first).front()))
        throw std::runtime_error(*refusal);
    return storeWhileClosed("mlinput", [&] {
        kx::max::assign(settings.object.mlInput, args);
        settings.inference.input = programOf(settings.object.mlInput);
    });
}

std::vector<kx::max::atom> MaxDepthSensor::getMlInput() const
{
    std::vector<kx::max::atom> values;
    for (const auto& value : settings.object.mlInput) {
        if (const auto* i = std::get_if<std::int64_t>(&value))
            values.emplace_back(*i);
        else if (const auto* f = std::get_if<double>(&value))
            values.emplace_back(*f);
        else if (const auto* s = std::get_if<std::string_view>(&value))
            values.emplace_back(*s);
        else if (const auto* o = std::get_if<t_object*>(&value)) {
            t_atom a{};
            atom_setobj(&a, *o);
            values.emplace_back(a);
        } else
            values.emplace_back();
    }
    return values;
}
