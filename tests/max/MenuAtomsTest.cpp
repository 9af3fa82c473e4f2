// The camera menus looked up by position, key and atom, and offered as menu items.
#include "max/MenuAtoms.h"
#include "sensor/MenuTables.h"

#include <gtest/gtest.h>

namespace {

using kx::max::AtomValue;
using kx::max::entryOf;

// One lookup: find runs it and returns the entry's value; failure is the what() text of the
// std::out_of_range it must throw, and value is checked only when failure is empty.
struct Lookup {
    const char* what;
    std::function<int()> find; // the entry's value
    const char* failure;       // empty when found
    int value;
};

TEST(SymbolicVector, LookupsByPositionKeyAndAtom)
{
    using namespace kx::Sensor;
    // The second argument of at is the separator: with ":" only the text before it is the key, so
    // an item with its description matches, while with "" the whole text must match. Keys must
    // match in full but not in case, and a position must name an offered entry within range.
    const std::vector<Lookup> cases{
        {"offered key", [] { return int(alignTable.at("depth", ":").value); }, "", 1},
        {"capitals", [] { return colorFormatTable.at("RGB", ":").value; }, "", 4},
        {"menu item with description", [] { return int(rotateMethodTable.at("gravity: three axis gravity rotation", ":").value); }, "", 2},
        {"no separator keeps the colon", [] { return int(alignTable.at("depth: x", "").value); }, "symbolic_vector::at(key) not found", 0},
        {"shortened key", [] { return int(alignTable.at("dep", ":").value); }, "symbolic_vector::at(key) not found", 0},
        {"key not offered", [] { return int(alignTable.at("colorcpu", ":").value); }, "symbolic_vector::at(key) not found", 0},
        {"position not offered", [] { return int(entryOf(alignTable, AtomValue{std::int64_t{3}}, ":").value); }, "symbolic_vector::at(variant) not found", 0},
        {"position past the end", [] { return int(entryOf(alignTable, AtomValue{std::int64_t{7}}, ":").value); }, "invalid vector subscript", 0},
        {"negative position", [] { return int(entryOf(alignTable, AtomValue{std::int64_t{-1}}, ":").value); }, "invalid vector subscript", 0},
        {"float", [] { return int(entryOf(alignTable, AtomValue{1.0}, ":").value); }, "symbolic_vector::at(variant) not found", 0},
        {"nothing", [] { return int(entryOf(alignTable, AtomValue{}, ":").value); }, "symbolic_vector::at(variant) not found", 0},
        {"symbol atom", [] { return entryOf(colorFormatTable, AtomValue{std::string_view{"uyvy"}}, ":").value; }, "", 3},
        {"keyed table lower case", [] { return skeletonFormatTable.at("osc", ":").value; }, "", 0},
        {"keyed table upper case", [] { return skeletonFormatTable.at("OSC", ":").value; }, "", 0},
        {"keyed table by position", [] { return entryOf(skeletonFormatTable, AtomValue{std::int64_t{1}}, ":").value; }, "", 1},
    };
    for (const auto& c : cases) {
        // An empty failure text means the lookup must succeed with value; otherwise it must throw
        // std::out_of_range with exactly that message.
        if (*c.failure == '\0') {
            EXPECT_EQ(c.find(), c.value) << c.what;
            continue;
        }
        try {
            c.find();
            ADD_FAILURE() << c.what << " was found";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.failure) << c.what;
        }
    }
}

TEST(SymbolicVector, ColorEntriesCarryTheirPixelFormat)
{
    // The rgb entry carries its pixel format and sits at index 4, the same number as its value.
    const auto& rgb = kx::Sensor::colorFormatTable.at("rgb", ":");
    EXPECT_EQ(rgb.fourcc, kx::media::fourcc::rgb);
    EXPECT_EQ(kx::Sensor::colorFormatTable.indexOf(rgb), 4u);
}

TEST(MenuTables, MenusOfferEnabledEntriesAsKeyAndDescription)
{
    // Each enabled entry becomes one item, formatted as key, colon and description.
    const auto items = kx::max::menuItems(kx::Sensor::colorFormatTable);
    std::vector<std::string> texts;
    for (const auto& item : items)
        texts.emplace_back(fmt::format("{}", item));
    EXPECT_EQ(texts, (std::vector<std::string>{"off: no color", "argb: alpha red green blue", "uyvy: technically YCbCr",
                                                "rgb: red green blue", "rgba: red green blue alpha, for OpenGL"}));
}

} // namespace
