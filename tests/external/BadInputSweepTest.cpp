// Every attribute of kx.oriel, as the box lists them, given what a patch may send that no
// attribute expects: each value is taken within the attribute's limits or refused with a
// message, and the attribute then reports a value it allows. Runs in the sanitizer build too,
// where a conversion out of range or a read past an array fails the test.
#include "HandlerHost.h"
#include "platform/max/AtomText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using kx::test::HandlerHost;
using Atoms = std::vector<t_atom>;

using kxhost::floatAtom;
using kxhost::longAtom;
using kxhost::symbolAtom;

t_atom semicolon()
{
    t_atom a{};
    a.a_type = A_SEMI;
    return a;
}

struct BadInput {
    const char* what;
    Atoms atoms;
};

std::vector<BadInput> badInputs()
{
    Atoms thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.push_back(longAtom(i));
    return {
        {"an empty list", {}},
        {"a symbol", {symbolAtom("bogus")}},
        {"2.5", {floatAtom(2.5)}},
        {"-1", {longAtom(-1)}},
        {"99", {longAtom(99)}},
        {"2^63-1", {longAtom(std::numeric_limits<t_atom_long>::max())}},
        {"-2^63", {longAtom(std::numeric_limits<t_atom_long>::min())}},
        {"1e20", {floatAtom(1e20)}},
        {"1e999", {floatAtom(std::numeric_limits<double>::infinity())}},
        {"-1e999", {floatAtom(-std::numeric_limits<double>::infinity())}},
        {"NaN", {floatAtom(std::numeric_limits<double>::quiet_NaN())}},
        {"a 10,000-character symbol", {symbolAtom(std::string(10000, 'k'))}},
        {"1,000 numbers", thousand},
        {";", {semicolon()}},
    };
}

std::optional<double> numberOf(const t_atom& a)
{
    if (a.a_type == A_LONG)
        return static_cast<double>(a.a_w.w_long);
    if (a.a_type == A_FLOAT)
        return a.a_w.w_float;
    return std::nullopt;
}

std::string textOf(const t_atom& a)
{
    return a.a_type == A_SYM && a.a_w.w_sym != nullptr ? a.a_w.w_sym->s_name : fmt::format("{}", kx::max::atom{a});
}

struct Range {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
};

// The ranges a descriptive menu entry names as "low...high" ("1000...12000 K",
// "0...fps in µsec and iso sensitivity (100...1600)"), in order; a bound that is a word
// leaves that side open.
std::vector<Range> rangesNamedIn(std::string_view entry)
{
    const auto bound = [](std::string_view word, double open) {
        const std::string text{word};
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        return !text.empty() && end == text.c_str() + text.size() ? value : open;
    };
    const auto isNumberChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; };
    std::vector<Range> ranges;
    for (std::size_t at = entry.find("..."); at != std::string_view::npos; at = entry.find("...", at + 3)) {
        std::size_t begin = at;
        while (begin > 0 && isNumberChar(entry[begin - 1]))
            --begin;
        std::size_t end = at + 3;
        while (end < entry.size() && isNumberChar(entry[end]))
            ++end;
        ranges.push_back({bound(entry.substr(begin, at - begin), -std::numeric_limits<double>::infinity()),
                          bound(entry.substr(at + 3, end - at - 3), std::numeric_limits<double>::infinity())});
    }
    return ranges;
}

// Limits the handlers keep beyond what the host records for them, as the attribute
// documentation gives them: one range per reported atom.
const std::map<std::string, std::vector<Range>>& handlerLimits()
{
    static const std::map<std::string, std::vector<Range>> limits{
        {"depthvis", {{0, 2000}}},
        {"smoothing", {{0, 1}, {0, 1}, {0, FLT_MAX}, {0.0001f, FLT_MAX}, {0, FLT_MAX}}},
        {"colorexposure", {{1, 5000000}, {100, 1600}}},
        {"monoexposure", {{1, 5000000}, {100, 1600}}},
        // Any integer: the menu offers the mains frequencies, the camera takes another value
        // as anti-banding off.
        {"powerfreq", {{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}}},
    };
    return limits;
}

// Menus of positions whose attribute keeps any integer within its limits above.
bool keepsAnyInteger(const kxhost::AttributeInfo& info)
{
    return info.name == "powerfreq";
}

// Why `value` is no value the attribute allows; empty when it is one.
std::string disallowed(const kxhost::AttributeInfo& info, const Atoms& value)
{
    for (const auto& a : value) {
        if (a.a_type == A_FLOAT && !std::isfinite(a.a_w.w_float))
            return "a number that is not finite";
        if (a.a_type == A_SYM && a.a_w.w_sym == nullptr)
            return "a null symbol";
        const auto number = numberOf(a);
        if (number && ((info.clipMin && *number < *info.clipMin) || (info.clipMax && *number > *info.clipMax)))
            return "a number outside the clip";
        if (number && info.style == "onoff" && *number != 0 && *number != 1)
            return "a toggle neither 0 nor 1";
    }
    if (info.size > 1 && static_cast<long>(value.size()) != info.size)
        return fmt::format("{} values where the attribute has {}", value.size(), info.size);
    if ((info.type == "symbol" || info.type == "filepath") && (value.size() != 1 || value[0].a_type != A_SYM))
        return "no single symbol";
    if (info.name == "name" && textOf(value[0]).empty())
        return "an empty name";
    if (const auto found = handlerLimits().find(info.name); found != handlerLimits().end())
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto number = numberOf(value[i]);
            if (number && (i >= found->second.size() || *number < found->second[i].low || *number > found->second[i].high))
                return fmt::format("value {} outside its range", i + 1);
        }

    if (info.style == "enumindex" && keepsAnyInteger(info)) {
        if (value.size() != 1 || value[0].a_type != A_LONG)
            return "no single integer";
    } else if (info.style == "enumindex") {
        const auto number = value.size() == 1 ? numberOf(value[0]) : std::nullopt;
        const double last = info.enumvals.empty() ? 0.0 : static_cast<double>(info.enumvals.size() - 1);
        if (!number || value[0].a_type != A_LONG || *number < 0 || *number > last)
            return "no position in the menu";
    }
    if (info.style != "enum" || info.enumvals.empty())
        return {};

    if (numberOf(info.enumvals[0])) {
        for (const auto& entry : info.enumvals)
            if (value.size() == 1 && numberOf(value[0]) == numberOf(entry))
                return {};
        return "a number the menu does not offer";
    }
    // A menu of ranges: each number within the range of its place, each symbol a plain entry.
    std::vector<Range> ranges;
    std::vector<std::string> plain;
    for (const auto& entry : info.enumvals) {
        const auto named = rangesNamedIn(textOf(entry));
        ranges.insert(ranges.end(), named.begin(), named.end());
        if (named.empty())
            plain.push_back(textOf(entry));
    }
    if (!ranges.empty()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto number = numberOf(value[i]);
            if (number && (i >= ranges.size() || *number < ranges[i].low || *number > ranges[i].high))
                return fmt::format("value {} outside the menu's range", i + 1);
            if (!number && std::find(plain.begin(), plain.end(), textOf(value[i])) == plain.end())
                return fmt::format("value {} not in the menu", i + 1);
        }
        return {};
    }
    // A menu of keys, each entry shown as the key alone or followed by ": " or " (" and a
    // description; a value of several atoms is a key and a device, shown as "key: device".
    std::string key;
    for (const auto& a : value)
        key += (key.empty() ? "" : ": ") + textOf(a);
    for (const auto& entry : info.enumvals) {
        const std::string text = textOf(entry);
        if (text == key || text.starts_with(key + ":") || text.starts_with(key + " "))
            return {};
    }
    return "an entry the menu does not offer";
}

std::string shown(const std::optional<Atoms>& atoms)
{
    if (!atoms)
        return "<no value>";
    std::string text;
    for (const auto& a : *atoms)
        text += (text.empty() ? "" : " ") + fmt::format("{}", kx::max::atom{a});
    return text.size() > 120 ? text.substr(0, 120) + "..." : text;
}

// A message a user can act on: words of the object, not a library's internals.
bool isClear(const std::string& line)
{
    for (std::string_view internal : {"std::", "basic_string", "_M_", "bad_alloc", "bad_optional", "unknown exception",
                                      "kxhost: "})
        if (line.find(internal) != std::string::npos)
            return false;
    return !line.empty();
}

// Refused without a word as the object documents them: the read-only attributes, and those
// a patch may not set at all (the host refuses them before the object hears of it).
bool refusedSilently(const kxhost::AttributeInfo& info)
{
    constexpr long setOpaque = 0x2 | 0x200;
    return info.name == "accel" || info.name == "floor" || info.name == "hardware" || (info.flags & setOpaque) != 0;
}

// An attribute whose value a patch gives as numbers: one of a numeric host type, or of atoms
// it reports as numbers (a write-only one reports nothing at all). Left out: menus of words (keys,
// "auto"), and @opencl, which also names a device by words of its name.
bool takesNumbers(const kxhost::AttributeInfo& info, const std::optional<Atoms>& reported)
{
    static const std::vector<std::string> numericTypes{"char", "long", "int32", "atom_long", "float32", "float64"};
    if (refusedSilently(info) || info.name == "opencl")
        return false;
    if (info.style == "enum")
        for (const auto& entry : info.enumvals)
            if (entry.a_type == A_SYM)
                return false;
    if (std::find(numericTypes.begin(), numericTypes.end(), info.type) != numericTypes.end())
        return true;
    if (info.type != "atom")
        return false;
    if (!reported)
        return true;
    return !reported->empty() &&
           std::all_of(reported->begin(), reported->end(), [](const t_atom& a) { return numberOf(a).has_value(); });
}

// One atom that is no number: NaN, a word, a semicolon.
bool isNoNumber(const Atoms& atoms)
{
    return atoms.size() == 1 && !(numberOf(atoms[0]) && !std::isnan(*numberOf(atoms[0])));
}

class BadInputSweep : public kx::test::OpenSensor {
protected:
    // Every line the box posted on the error and warning streams since the last clear.
    static std::vector<std::string> messages()
    {
        auto lines = errors();
        const auto more = warnings();
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    }

    static std::vector<kxhost::AttributeInfo> attributes()
    {
        auto listed = host().attributes("kx.oriel");
        EXPECT_EQ(listed.size(), 68u);
        return listed;
    }

    // Each bad input in turn, with @verbose on so that every refusal is visible.
    void sweep(kxhost::Box& box, const kxhost::AttributeInfo& info, const std::string& state)
    {
        const bool numbers = takesNumbers(info, box.get(info.name));
        const std::string reported = shown(box.get(info.name));
        EXPECT_EQ(disallowed(info, box.get(info.name).value_or(Atoms{})), "")
            << "@" << info.name << " of a " << state << " box reports " << reported;
        for (const auto& input : badInputs()) {
            const std::string what = "@" + info.name + " of a " + state + " box given " + input.what;
            ASSERT_EQ(box.set("verbose", {longAtom(1)}), 0);
            const auto before = box.get(info.name);
            host().recorder().clear();
            const t_max_err result = box.set(info.name, input.atoms);
            // The camera reads each control before the next is sent, as one that keeps up
            // does: a full control stream is another test's business.
            if (camera) {
                EXPECT_TRUE(camera->drainControls()) << what;
            }
            const auto after = box.get(info.name);
            const auto posted = messages();
            for (const auto& line : posted)
                EXPECT_TRUE(isClear(line)) << what << " posted \"" << line.substr(0, 200) << "\"";
            if (after) {
                EXPECT_EQ(disallowed(info, *after), "") << what << " reports " << shown(after);
            } else {
                EXPECT_FALSE(before) << what << " left no value to report";
            }
            // No number is never read as one (0, or the end of the range): refused, in one
            // sentence, whatever the sensor's state.
            if (numbers && isNoNumber(input.atoms)) {
                EXPECT_EQ(result, -1) << what;
                EXPECT_EQ(shown(after), shown(before)) << what;
                EXPECT_EQ(posted, std::vector<std::string>{"Invalid @" + info.name + ": not a number"}) << what;
            }
            if (result == 0)
                continue;
            EXPECT_EQ(shown(after), shown(before)) << what << " was refused (" << result << ") but changed the value";
            if (!refusedSilently(info)) {
                EXPECT_FALSE(posted.empty()) << what << " was refused (" << result << ") without a message";
            }
        }
    }
};

TEST_F(BadInputSweep, EveryAttributeOfAClosedSensorTakesAnAllowedValueOrRefusesWithAMessage)
{
    std::vector<std::string> numeric;
    for (const auto& info : attributes()) {
        auto box = host().newBox("kx.oriel");
        ASSERT_TRUE(box) << info.name;
        if (takesNumbers(info, box.get(info.name)))
            numeric.push_back(info.name);
        sweep(box, info, "closed");
    }
    // The sweep's notion of a number setting holds every kind of one.
    for (const char* name : {"depthmap", "unique", "depthvis", "depthconf", "distmeter", "flipx", "irgamma", "mount",
                             "powerfreq", "onlyplayers", "orientformat", "position", "smoothing", "flooronbang"})
        EXPECT_NE(std::find(numeric.begin(), numeric.end(), name), numeric.end()) << name;
}

// Start-time settings are refused, live controls reach the simulated camera.
TEST_F(BadInputSweep, EveryAttributeOfAnOpenSensorTakesAnAllowedValueOrRefusesWithAMessage)
{
    auto box = openBox("gldepth @depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    for (const auto& info : attributes()) {
        sweep(box, info, "open");
        EXPECT_TRUE(sensor(box).isOpen()) << "after @" << info.name;
    }
}

// Other objects find a box by its name, so one box at a time holds it; a name comes free
// again when its box renames itself or goes.
TEST_F(BadInputSweep, ANameIsASymbolThatOneBoxHolds)
{
    const std::string heldElsewhere = "Invalid @name: sweep.cam1 is the name of another kx.oriel";
    auto first = host().newBox("kx.oriel @name sweep.cam1");
    auto second = host().newBox("kx.oriel");
    ASSERT_TRUE(first && second);
    const std::string secondName = get(second, "name");
    const std::vector<std::pair<Atoms, std::string>> refused{
        {{symbolAtom("sweep.cam1")}, heldElsewhere},
        {{longAtom(99)}, "Invalid @name: takes a name"},
        {{floatAtom(2.5)}, "Invalid @name: takes a name"},
        {{symbolAtom("")}, "Invalid @name: takes a name"},
        {{semicolon()}, "Invalid @name: takes a name"},
    };
    for (const auto& [atoms, error] : refused) {
        host().recorder().clear();
        EXPECT_EQ(second.set("name", atoms), -1) << error;
        EXPECT_EQ(errors(), std::vector<std::string>{error});
        EXPECT_EQ(get(second, "name"), secondName);
    }
    EXPECT_EQ(first.setText("name", "sweep.cam1"), 0) << "its own name again";

    EXPECT_EQ(first.setText("name", "sweep.cam2"), 0);
    EXPECT_EQ(second.setText("name", "sweep.cam1"), 0) << "given up by the first box";
    host().recorder().clear();
    auto third = host().newBox("kx.oriel @name sweep.cam1");
    ASSERT_TRUE(third) << "a name held elsewhere leaves the box with a name of its own";
    EXPECT_EQ(errors(), std::vector<std::string>{heldElsewhere});
    EXPECT_NE(get(third, "name"), "sweep.cam1");
    first.free();
    EXPECT_EQ(third.setText("name", "sweep.cam2"), 0) << "given up by the freed box";
}

} // namespace
