// Scenes from JSON: exact round trips, defaults for missing keys, refusal of bad values.
#include <string>

#include <gtest/gtest.h>

#include "platform/depthai/src/sim/scene/SceneJson.hpp"

namespace kx::test {
namespace {

using daisim::scene::Scene;
using nlohmann::json;

// Moves values off the defaults to fractions such as 2999.75 and 123.456, adds an orbit and
// appends a box, so the round trip carries more than default values.
Scene customScene()
{
    Scene scene = daisim::scene::defaultScene();
    scene.planes[0].point = {0.1, -0.25, 2999.75};
    scene.planes[0].normal = {0.01, 0.02, -1};
    scene.spheres[0].orbit = daisim::scene::Orbit{45, 123.456};
    scene.boxes.push_back({{1, 2, 3}, {10, 20, 30}, {1.5, -2.5, 3.5}, {{1, 2, 3}, 4}});
    return scene;
}

TEST(SceneJson, RoundTripsExactly)
{
    // Three scenes are tried: the default one, the customised one, and a value-initialised Scene.
    for (const Scene& scene : {daisim::scene::defaultScene(), customScene(), Scene{}}) {
        // The scene goes to JSON, is dumped to text and parsed back, so every number must survive
        // being written out as text.
        const json j = scene;
        const Scene back = json::parse(j.dump()).get<Scene>();
        EXPECT_EQ(back, scene) << j.dump();
        // Beyond equality of the scenes, serialising the read-back scene again must give
        // byte-for-byte the same text, so nothing is reordered or reformatted.
        EXPECT_EQ(json(back).dump(), j.dump());
    }
}

TEST(SceneJson, MissingKeysKeepTheirDefaults)
{
    // Only the sphere's radius and the plane's texture are given. Every other field must take the
    // member default of its type, and the text "grid" must name Texture::Grid.
    const Scene scene = json::parse(R"({"spheres": [{"radius": 80}], "planes": [{"texture": "grid"}]})").get<Scene>();
    ASSERT_EQ(scene.spheres.size(), 1u);
    EXPECT_EQ(scene.spheres[0].radius, 80);
    EXPECT_EQ(scene.spheres[0].center, daisim::scene::Sphere{}.center);
    // A missing orbit stays empty rather than becoming a default orbit.
    EXPECT_FALSE(scene.spheres[0].orbit.has_value());
    ASSERT_EQ(scene.planes.size(), 1u);
    EXPECT_EQ(scene.planes[0].texture, daisim::scene::Texture::Grid);
    // With no "boxes" key the list is empty; the default scene's contents are not merged in.
    EXPECT_TRUE(scene.boxes.empty());
}

// The name becomes the instantiated test's name, and json is the whole document to read.
struct BadSceneCase {
    const char* name;
    const char* json;
};

class BadScene : public ::testing::TestWithParam<BadSceneCase> {};

TEST_P(BadScene, IsRefused)
{
    // Each input is well-formed JSON, so the refusal comes from the scene reader, and every case
    // must surface as std::invalid_argument.
    EXPECT_THROW(json::parse(GetParam().json).get<Scene>(), std::invalid_argument) << GetParam().json;
}

// 4294967296 is 2^32, whose low 32 bits are all zero. A conversion that kept only those bits would
// see 0, a valid value, which is why such numbers must be refused before any conversion to int.
INSTANTIATE_TEST_SUITE_P(Values, BadScene,
                         ::testing::Values(BadSceneCase{"NotAnObject", R"([])"},
                                           BadSceneCase{"PlanesNotAList", R"({"planes": {}})"},
                                           BadSceneCase{"UnknownTexture", R"({"planes": [{"texture": "stripes"}]})"},
                                           BadSceneCase{"ZeroNormal", R"({"planes": [{"normal": [0, 0, 0]}]})"},
                                           BadSceneCase{"PointOfTwo", R"({"planes": [{"point": [1, 2]}]})"},
                                           BadSceneCase{"ZeroRadius", R"({"spheres": [{"radius": 0}]})"},
                                           BadSceneCase{"ColourAbove255", R"({"spheres": [{"color": [0, 256, 0]}]})"},
                                           BadSceneCase{"NegativeInfrared", R"({"spheres": [{"infrared": -1}]})"},
                                           BadSceneCase{"OrbitOfNoTicks", R"({"spheres": [{"orbit": {"ticks": 0}}]})"},
                                           // Numbers no int holds: refused before the conversion.
                                           BadSceneCase{"ColourBeyondAnInt",
                                                        R"({"spheres": [{"color": [1e300, 0, 0]}]})"},
                                           BadSceneCase{"ColourOf2To32",
                                                        R"({"spheres": [{"color": [4294967296, 0, 0]}]})"},
                                           BadSceneCase{"InfraredBeyondAnInt", R"({"boxes": [{"infrared": -1e300}]})"},
                                           BadSceneCase{"AlternateInfraredOf2To32",
                                                        R"({"planes": [{"infraredAlt": 4294967296}]})"},
                                           BadSceneCase{"OrbitTicksBeyondAnInt",
                                                        R"({"spheres": [{"orbit": {"ticks": 1e300}}]})"},
                                           BadSceneCase{"NegativeBoxSize", R"({"boxes": [{"size": [1, -1, 1]}]})"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kx::test
