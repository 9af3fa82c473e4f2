/*
 * Draws random attribute settings for soak runs, some meant to be accepted and some not. An
 * AttributeFuzz holds a box's attribute descriptions and the sensor id that box owns. next picks
 * one attribute and, about six times in ten, builds a fitting value with valid. Otherwise invalid
 * builds one of several kinds of bad input from shared pools of extreme numbers, extreme integers
 * and junk text. Attributes that name a sensor are handled apart, so that a valid choice always
 * keeps the box on its own camera. describe turns a choice into the text a log line shows.
 */
#include "tools/kxsoak/AttributeFuzz.h"

#include "platform/max/AtomText.h"

#include <cmath>
#include <limits>

namespace kxsoak {
namespace {

using kxhost::floatAtom;
using kxhost::longAtom;
using kxhost::symbolAtom;

bool integerType(const std::string& type)
{
    // The type names read as whole numbers; any other type without a menu falls through to the
    // float or free-form branches of valid.
    return type == "char" || type == "long" || type == "int32" || type == "atom_long";
}

bool floatType(const std::string& type)
{
    return type == "float32" || type == "float64";
}

// Text no attribute expects, and some that almost fits.
const std::vector<std::string>& junkTexts()
{
    static const std::vector<std::string> texts{
        "", " ", "junk", "nan", "NaN", "inf", "-inf", "1e999", "-1", "0", "0x0", "99999x99999", "-640x480",
        "640x", "x480", "640x480x3", "1280 x 720", "1280x720.5", "@depthmap", "0000000000000000FF", "1.99",
        "10.0.0.250", "/nonexistent/model.onnx", "../../model.onnx", "model.onnx", "%s%n%x", "\\", "\"",
        "\xc3\xbc" "n\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9", std::string(300, 'x'), "on", "off", "true", "none", "auto"};
    return texts;
}

const std::vector<double>& wildNumbers()
{
    static const std::vector<double> numbers{std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(),
                                             1e308,
                                             -1e308,
                                             3.5e38,
                                             -3.5e38,
                                             9.3e18,
                                             -9.3e18,
                                             4294967296.5,
                                             -2147483649.0,
                                             1e-320,
                                             -0.0,
                                             0.5};
    return numbers;
}

const std::vector<t_atom_long>& wildLongs()
{
    static const std::vector<t_atom_long> longs{std::numeric_limits<t_atom_long>::max(),
                                                std::numeric_limits<t_atom_long>::min(),
                                                std::numeric_limits<std::int32_t>::max(),
                                                std::numeric_limits<std::int32_t>::min(),
                                                4294967296,
                                                65536,
                                                -1,
                                                -100000,
                                                1000000000};
    return longs;
}

t_atom anyWildAtom(Random& random)
{
    // Draws 0, 1 and 2 use the wild pools. Any other draw gives a small ordinary integer, so bad
    // lists also hold some plausible values.
    switch (random.between(0, 3)) {
    case 0:
        return floatAtom(random.pick(wildNumbers()));
    case 1:
        return longAtom(random.pick(wildLongs()));
    case 2:
        return symbolAtom(random.pick(junkTexts()));
    default:
        return longAtom(random.between(-3, 3));
    }
}

bool namesSensor(const std::string& attribute)
{
    // These two names get the sensor handling in next instead of the type-based values.
    return attribute == "idsensor" || attribute == "idvantle";
}

// Ids no camera answers to. An empty id, or the default one, would take the first free camera,
// which may be another box's.
std::vector<t_atom> strangerSensor(Random& random)
{
    static const std::vector<std::string> ids{"0000000000000000FF", "1.99", "10.0.0.250", "ip:10.0.0.250",
                                              "ip:", "junk", std::string(300, 'x'), "5.5.5.5.5"};
    switch (random.between(0, 3)) {
    case 0:
        return {floatAtom(random.pick(wildNumbers()))};
    case 1:
        return {longAtom(random.pick(wildLongs()))};
    default:
        return {symbolAtom(random.pick(ids))};
    }
}

} // namespace

AttributeFuzz::AttributeFuzz(std::vector<kxhost::AttributeInfo> attributes, std::string ownSensor)
    : attributes_(std::move(attributes)), ownSensor_(std::move(ownSensor))
{
}

AttributeChoice AttributeFuzz::next(Random& random) const
{
    const kxhost::AttributeInfo& attribute = random.pick(attributes_);
    AttributeChoice choice;
    choice.name = attribute.name;
    choice.valid = random.chance(0.6);
    if (namesSensor(attribute.name))
        choice.atoms = choice.valid ? std::vector<t_atom>{symbolAtom(ownSensor_)} : strangerSensor(random);
    else
        choice.atoms = choice.valid ? valid(attribute, random) : invalid(attribute, random);
    return choice;
}

std::vector<t_atom> AttributeFuzz::valid(const kxhost::AttributeInfo& attribute, Random& random) const
{
    // A size of 0 or less still gets one atom; a size of 3 gets three, each drawn on its own.
    const long count = std::max<long>(1, attribute.size);
    std::vector<t_atom> atoms;
    for (long i = 0; i < count; ++i) {
        if (!attribute.enumvals.empty()) {
            // For "enumindex" the menu position is sent, for example 0 to 3 for a four-item menu;
            // otherwise one of the menu's own atoms is sent.
            if (attribute.style == "enumindex")
                atoms.push_back(longAtom(static_cast<t_atom_long>(random.index(attribute.enumvals.size()))));
            else
                atoms.push_back(random.pick(attribute.enumvals));
        } else if (integerType(attribute.type)) {
            // With no clip, the range is -2 to 64. With only a minimum of 100, it is 100 to 101,
            // since the maximum falls back to max(101, 64).
            const double low = attribute.clipMin.value_or(-2);
            const double high = attribute.clipMax.value_or(std::max(low + 1, 64.0));
            // Rounding the low bound up and the high bound down keeps the drawn integer inside the
            // clip: a clip of 0.5 to 3.7 passes 1 and 3.
            atoms.push_back(longAtom(random.between(static_cast<std::int64_t>(std::ceil(low)),
                                                    static_cast<std::int64_t>(std::floor(high)))));
        } else if (floatType(attribute.type)) {
            // With no clip, the range is -10 to 10. With only a minimum of 20, the maximum becomes
            // 21.
            const double low = attribute.clipMin.value_or(-10);
            const double high = attribute.clipMax.value_or(std::max(low + 1, 10.0));
            atoms.push_back(floatAtom(random.uniform(low, high)));
        } else {
            // An atom, symbol or path attribute without a menu: a small number or some text.
            atoms.push_back(random.chance(0.5) ? longAtom(random.between(0, 4)) : symbolAtom(random.pick(junkTexts())));
        }
    }
    return atoms;
}

std::vector<t_atom> AttributeFuzz::invalid(const kxhost::AttributeInfo& attribute, Random& random) const
{
    switch (random.between(0, 6)) {
    case 0:
        return {floatAtom(random.pick(wildNumbers()))};
    case 1:
        return {longAtom(random.pick(wildLongs()))};
    case 2:
        return {symbolAtom(random.pick(junkTexts()))};
    case 3:
        // An empty list: the attribute is set with no value at all.
        return {};
    case 4: {
        // More atoms than it has room for.
        std::vector<t_atom> atoms;
        // For a size of 2, this gives 3 to 8 atoms.
        const long count = std::max<long>(1, attribute.size) + random.between(1, 6);
        for (long i = 0; i < count; ++i)
            atoms.push_back(anyWildAtom(random));
        return atoms;
    }
    case 5: {
        // Just outside the clip, or far outside any menu.
        if (attribute.clipMin && random.chance(0.5))
            return {floatAtom(*attribute.clipMin - random.uniform(0.001, 1000))};
        if (attribute.clipMax)
            return {floatAtom(*attribute.clipMax + random.uniform(0.001, 1000))};
        // With no menu, this sends a negative number from -1 to -1000. With a menu of n items, it
        // sends an index from n to n+5, none of which is a valid position.
        return {longAtom(attribute.enumvals.empty() ? -random.between(1, 1000)
                                                    : static_cast<t_atom_long>(attribute.enumvals.size()) +
                                                          random.between(0, 5))};
    }
    default: {
        // The right number of atoms, each from the wild pools, so only the values are wrong and
        // not the count.
        std::vector<t_atom> atoms(static_cast<std::size_t>(std::max<long>(1, attribute.size)));
        for (auto& a : atoms)
            a = anyWildAtom(random);
        return atoms;
    }
    }
}

std::string describe(const AttributeChoice& choice)
{
    // A choice with no atoms prints as the attribute name alone, as an empty setting would be
    // written.
    return choice.name + (choice.atoms.empty() ? "" : " " + kxhost::formatAtoms(choice.atoms));
}

} // namespace kxsoak
