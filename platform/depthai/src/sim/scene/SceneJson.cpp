/*
 * Converts a Scene to and from nlohmann JSON. Writing emits every field. Reading starts each
 * primitive from its defaults and overwrites only the keys present, checking every value on the
 * way. Small readers (numbers, colours, vectors, materials, textures) feed the per-primitive
 * readers, and readList applies those to each array. Any value the rules reject ends in fail,
 * which throws std::invalid_argument with a "Scene: " prefix. A value of the wrong JSON kind is
 * rejected by nlohmann's own get, with its own exception type.
 */
#include "SceneJson.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace daisim::scene {
namespace {

using nlohmann::json;

void fail(const std::string& what)
{
    throw std::invalid_argument("Scene: " + what);
}

json rgb(const Rgb& c)
{
    return json::array({c.red, c.green, c.blue});
}

// A whole number from min to max, compared as a double before it becomes an int: a larger
// number (1e300, 2^32) would not convert, or would wrap into the range.
int readInt(const json& j, int min, int max, const std::string& rule)
{
    // Reading as a double first lets an out-of-range number be rejected before conversion. A
    // fraction inside the range is truncated, so 12.9 becomes 12.
    const double v = j.get<double>();
    // The negated form also rejects NaN, which fails every comparison.
    if (!(v >= min && v <= max))
        fail(rule);
    return static_cast<int>(v);
}

Rgb readRgb(const json& j)
{
    if (!j.is_array() || j.size() != 3)
        fail("a colour is [red, green, blue]");
    Rgb c;
    // Pointers to the three fields let one loop fill red, green and blue in array order.
    std::uint8_t* channels[] = {&c.red, &c.green, &c.blue};
    for (int i = 0; i < 3; ++i)
        *channels[i] = static_cast<std::uint8_t>(readInt(j[i], 0, 255, "colour channels lie in 0..255"));
    return c;
}

int readAlbedo(const json& j)
{
    return readInt(j, 0, 255, "infrared albedo lies in 0..255");
}

Vec3 readVec3(const json& j)
{
    if (!j.is_array() || j.size() != 3)
        fail("a point or direction is [x, y, z]");
    Vec3 v{j[0].get<double>(), j[1].get<double>(), j[2].get<double>()};
    for (double c : v)
        if (!std::isfinite(c))
            fail("coordinates are finite numbers");
    return v;
}

double readPositive(const json& j, const char* what)
{
    const double v = j.get<double>();
    // Zero, negatives, NaN and infinity are all rejected.
    if (!(v > 0) || !std::isfinite(v))
        fail(std::string(what) + " must be positive");
    return v;
}

template <typename Read>
void readIf(const json& j, const char* key, Read read)
{
    // A missing key leaves the caller's default in place; this is how absent keys keep their
    // defaults.
    if (auto it = j.find(key); it != j.end())
        read(*it);
}

void readMaterial(const json& j, Material& m, const char* colorKey = "color", const char* infraredKey = "infrared")
{
    // Key names are parameters so that a plane's line material can reuse the same reader with its
    // own keys.
    readIf(j, colorKey, [&](const json& v) { m.color = readRgb(v); });
    readIf(j, infraredKey, [&](const json& v) { m.infrared = readAlbedo(v); });
}

void writeMaterial(json& j, const Material& m, const char* colorKey = "color", const char* infraredKey = "infrared")
{
    j[colorKey] = rgb(m.color);
    j[infraredKey] = m.infrared;
}

const char* textureName(Texture t)
{
    // Solid leaves the switch and uses the shared return.
    switch (t) {
    case Texture::Checker:
        return "checker";
    case Texture::Grid:
        return "grid";
    case Texture::Solid:
        break;
    }
    return "solid";
}

Texture readTexture(const json& j)
{
    const auto name = j.get<std::string>();
    // The lookup reverses textureName, so each name is spelled in one place only. fail always
    // throws, so the final return is never reached.
    for (Texture t : {Texture::Solid, Texture::Checker, Texture::Grid})
        if (name == textureName(t))
            return t;
    fail("unknown texture '" + name + "'");
    return Texture::Solid;
}

json planeJson(const Plane& p)
{
    // Writes every key that readPlane reads.
    json j{{"point", p.point}, {"normal", p.normal}, {"texture", textureName(p.texture)},
           {"cell", p.cell}, {"line", p.line}, {"infraredAlt", p.infraredAlt}};
    writeMaterial(j, p.material);
    writeMaterial(j, p.lineMaterial, "lineColor", "lineInfrared");
    return j;
}

Plane readPlane(const json& j)
{
    Plane p;
    readIf(j, "point", [&](const json& v) { p.point = readVec3(v); });
    readIf(j, "normal", [&](const json& v) { p.normal = readVec3(v); });
    // Checked after the optional read, so it applies to the default normal as well; the normal is
    // normalised later, in prepare.
    if (std::hypot(p.normal[0], p.normal[1], p.normal[2]) == 0)
        fail("a plane's normal must not be zero");
    readIf(j, "texture", [&](const json& v) { p.texture = readTexture(v); });
    readIf(j, "cell", [&](const json& v) { p.cell = readPositive(v, "cell"); });
    readIf(j, "line", [&](const json& v) { p.line = readPositive(v, "line"); });
    readIf(j, "infraredAlt", [&](const json& v) { p.infraredAlt = readAlbedo(v); });
    readMaterial(j, p.material);
    readMaterial(j, p.lineMaterial, "lineColor", "lineInfrared");
    return p;
}

json sphereJson(const Sphere& s)
{
    json j{{"center", s.center}, {"radius", s.radius}};
    writeMaterial(j, s.material);
    // Written only when present, so a sphere without an orbit reads back as nullopt.
    if (s.orbit)
        j["orbit"] = {{"ticks", s.orbit->ticks}, {"radius", s.orbit->radius}};
    return j;
}

Sphere readSphere(const json& j)
{
    Sphere s;
    readIf(j, "center", [&](const json& v) { s.center = readVec3(v); });
    readIf(j, "radius", [&](const json& v) { s.radius = readPositive(v, "radius"); });
    readMaterial(j, s.material);
    // Even an empty "orbit": {} makes the sphere orbit, with the defaults of 90 ticks and 300 mm.
    readIf(j, "orbit", [&](const json& v) {
        Orbit o;
        readIf(v, "ticks", [&](const json& t) {
            // A lower bound of 1 keeps atTick's modulo from dividing by zero.
            o.ticks = readInt(t, 1, std::numeric_limits<int>::max(), "an orbit takes 1 to 2147483647 ticks");
        });
        readIf(v, "radius", [&](const json& r) { o.radius = readPositive(r, "orbit radius"); });
        s.orbit = o;
    });
    return s;
}

json boxJson(const Box& b)
{
    json j{{"center", b.center}, {"size", b.size}, {"rotationDegrees", b.rotationDegrees}};
    writeMaterial(j, b.material);
    return j;
}

Box readBox(const json& j)
{
    Box b;
    readIf(j, "center", [&](const json& v) { b.center = readVec3(v); });
    readIf(j, "size", [&](const json& v) {
        b.size = readVec3(v);
        // Zero and negative sides fail; non-finite ones were already rejected by readVec3.
        for (double s : b.size)
            if (!(s > 0))
                fail("box sides must be positive");
    });
    readIf(j, "rotationDegrees", [&](const json& v) { b.rotationDegrees = readVec3(v); });
    readMaterial(j, b.material);
    return b;
}

template <typename T, typename Read>
std::vector<T> readList(const json& j, const char* key, Read read)
{
    std::vector<T> items;
    // A missing key yields an empty list, not the default scene's primitives.
    readIf(j, key, [&](const json& list) {
        if (!list.is_array())
            fail(std::string("\"") + key + "\" must be a list");
        // The first bad item throws, so nothing from this list is returned.
        for (const json& item : list)
            items.push_back(read(item));
    });
    return items;
}

template <typename T, typename Write>
json writeList(const std::vector<T>& items, Write write)
{
    // Starting from json::array() makes an empty vector write [] rather than null.
    json list = json::array();
    for (const T& item : items)
        list.push_back(write(item));
    return list;
}

} // namespace

void to_json(nlohmann::json& j, const Scene& scene)
{
    j = {{"planes", writeList(scene.planes, planeJson)},
         {"spheres", writeList(scene.spheres, sphereJson)},
         {"boxes", writeList(scene.boxes, boxJson)}};
}

// If spheres or boxes fail, scene.planes has already been replaced.
void from_json(const nlohmann::json& j, Scene& scene)
{
    if (!j.is_object())
        fail("a scene is an object of \"planes\", \"spheres\" and \"boxes\"");
    scene.planes = readList<Plane>(j, "planes", readPlane);
    scene.spheres = readList<Sphere>(j, "spheres", readSphere);
    scene.boxes = readList<Box>(j, "boxes", readBox);
}

} // namespace daisim::scene
