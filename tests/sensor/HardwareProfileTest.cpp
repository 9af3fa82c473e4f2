// The profile's JSON forms: the file's exact keys, a faithful round trip, and refusal of
// anything the program did not write.
#include <gtest/gtest.h>

#include "sensor/HardwareProfile.h"

namespace {

using kx::Sensor::HardwareDatabase;
using kx::Sensor::HardwareProfile;
using nlohmann::json;

// Some flags are set true and the rest keep their defaults, so the written form below shows both
// values; the name holds a non-ASCII letter, which the expected dump carries as is.
HardwareProfile sample()
{
    HardwareProfile p;
    p.token = "oak-d";
    p.name = "Würfel";
    p.make = "Luxonis";
    p.models = {"OAK-D"};
    p.cap.connect = {1, 2};
    p.cap.depth = true;
    p.cap.color = true;
    p.cap.imu = true;
    p.cap.neuralNet = true;
    p.cap.pointcloud = true;
    p.cap.poe = true;
    p.cap.custom = {{"k", 1}};
    return p;
}

// Schema 0 and version 5, with one profile filed under the same key as its own token.
HardwareDatabase sampleDatabase() { return {0, 5, {{"oak-d", sample()}}}; }

TEST(HardwareProfileJson, WritesTheFileKeysCompactlyInSortedOrder)
{
    // The json object's keys come out in sorted order and a dump with no indent has no spaces or
    // newlines; every capability flag is written, the false ones included.
    EXPECT_EQ(json(sampleDatabase()).dump(),
              R"({"hardware":{"oak-d":{"cap":{"color":true,"colorAutoFocus":false,"connect":[1,2],)"
              R"("custom":{"k":1},"depth":true,"depthIlluminator":false,"imu":true,"ir":false,)"
              R"("neuralNet":true,"playermap":false,"poe":true,"pointcloud":true,"skeleton":false,)"
              R"("thermal":false},"make":"Luxonis","models":["OAK-D"],"name":"Würfel","token":"oak-d"}},)"
              R"("schema":0,"version":5})");
}

TEST(HardwareProfileJson, ReadsBackWhatItWrote)
{
    auto database = sampleDatabase();
    // A default profile whose custom data is an array of a double, a string and a null shows that
    // those values and empty fields all survive a write and a read.
    database.hardware.emplace("other", HardwareProfile{});
    database.hardware["other"].cap.custom = json::array({1.5, "x", nullptr});
    EXPECT_EQ(json::parse(json(database).dump()).get<HardwareDatabase>(), database);
}

// Every key of the database, the profile and its capabilities is required.
TEST(HardwareProfileJson, RefusesEveryMissingKey)
{
    const json whole = sampleDatabase();
    std::vector<json::json_pointer> keys = {json::json_pointer("/schema"), json::json_pointer("/version"),
                                            json::json_pointer("/hardware")};
    // The keys are taken from the written form, so each one the writer emits is tried: five on the
    // profile, fourteen in its capabilities.
    for (const auto& [key, value] : whole["hardware"]["oak-d"].items())
        keys.emplace_back("/hardware/oak-d/" + key);
    for (const auto& [key, value] : whole["hardware"]["oak-d"]["cap"].items())
        keys.emplace_back("/hardware/oak-d/cap/" + key);
    // A key added to or dropped from the written form changes this count of 22, and the test then
    // stops here until the count is updated.
    ASSERT_EQ(keys.size(), 3u + 5u + 14u);
    for (const auto& key : keys) {
        json broken = whole;
        // For example "/hardware/oak-d/cap/poe" erases "poe" from the cap object, its parent.
        broken[key.parent_pointer()].erase(key.back());
        EXPECT_THROW(broken.get<HardwareDatabase>(), json::exception) << key.to_string();
    }
}

TEST(HardwareProfileJson, RefusesValuesOfAnotherType)
{
    // A string "0" and a float 0.0 are both refused where an integer is read, and so are 2^64 - 1
    // for the version and 2^32 for a connect entry.
    const struct {
        const char* pointer;
        json value;
    } cases[] = {
        {"/schema", "0"},
        {"/schema", 0.0},
        {"/version", true},
        {"/version", 18446744073709551615u},
        {"/hardware", json::array()},
        {"/hardware/oak-d", "oak-d"},
        {"/hardware/oak-d/token", nullptr},
        {"/hardware/oak-d/name", 5},
        {"/hardware/oak-d/models", "OAK-D"},
        {"/hardware/oak-d/models/0", 5},
        {"/hardware/oak-d/cap", json::array()},
        {"/hardware/oak-d/cap/connect", 1},
        {"/hardware/oak-d/cap/connect/0", 1.0},
        {"/hardware/oak-d/cap/connect/0", true},
        {"/hardware/oak-d/cap/connect/0", 4294967296},
        {"/hardware/oak-d/cap/depth", 1},
        {"/hardware/oak-d/cap/poe", "true"},
    };
    for (const auto& c : cases) {
        json broken = sampleDatabase();
        broken[json::json_pointer(c.pointer)] = c.value;
        EXPECT_THROW(broken.get<HardwareDatabase>(), json::exception) << c.pointer << " = " << c.value.dump();
    }
}

TEST(HardwareProfileJson, CustomDataMayBeAnyJson)
{
    // Null, a number, a string, an empty array and an empty object are each read back unchanged.
    for (const json& custom : {json(nullptr), json(3), json("text"), json::array(), json::object()}) {
        json doc = sample();
        doc["cap"]["custom"] = custom;
        EXPECT_EQ(doc.get<HardwareProfile>().cap.custom, custom);
    }
}

TEST(BuiltinHardware, HoldsOnlyTheEmptyAutoProfile)
{
    const auto& map = kx::Sensor::builtinHardware();
    // The built-in map has exactly one entry, "auto", equal to a default profile except for its
    // token, with custom data left as a null json.
    ASSERT_EQ(map.size(), 1u);
    HardwareProfile automatic;
    automatic.token = "auto";
    EXPECT_EQ(map.at("auto"), automatic);
    EXPECT_TRUE(map.at("auto").cap.custom.is_null());
}

} // namespace
