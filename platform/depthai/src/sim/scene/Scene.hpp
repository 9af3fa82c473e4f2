// What the simulated cameras look at: planes, spheres and boxes in world coordinates.
// The world is the right camera's frame with the rig at rest: millimetres, OpenCV axes
// (+X right, +Y down, +Z forward).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace daisim::scene {

using Vec3 = std::array<double, 3>;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// What a surface shows to the colour camera and, as infrared albedo 0..255, to the mono ones.
struct Material {
    Rgb color{200, 200, 200};
    int infrared = 128;
    bool operator==(const Material&) const = default;
};

enum class Texture {
    Solid,   // the material everywhere
    Checker, // squares of `cell` mm in index-coded colours tinted by the material's
             // colour; infrared alternates between the material's and `infraredAlt`
    Grid,    // the material, crossed every `cell` mm by lines `line` mm wide
};

// The plane through `point` facing along `normal`. Its texture runs along in-plane axes
// that start at `point`: the world X axis projected onto the plane (Z when the plane
// faces along X), and normal x that.
struct Plane {
    Vec3 point{0, 0, 3000};
    Vec3 normal{0, 0, -1};
    Material material;
    Texture texture = Texture::Solid;
    double cell = 250;
    double line = 20;
    int infraredAlt = 200;
    Material lineMaterial{{40, 40, 40}, 30};
    bool operator==(const Plane&) const = default;
};

// A sphere may orbit: over `ticks` ticks its centre runs once round a horizontal circle
// of `radius` mm that passes through its rest position, so tick 0 shows the rest scene.
struct Orbit {
    int ticks = 90;
    double radius = 300;
    bool operator==(const Orbit&) const = default;
};

struct Sphere {
    Vec3 center{0, 0, 1500};
    double radius = 250;
    Material material;
    std::optional<Orbit> orbit;
    bool operator==(const Sphere&) const = default;
};

// A box of `size` mm, turned by `rotationDegrees` about X, then Y, then Z of its centre.
struct Box {
    Vec3 center{0, 0, 2000};
    Vec3 size{400, 400, 400};
    Vec3 rotationDegrees{0, 0, 0};
    Material material;
    bool operator==(const Box&) const = default;
};

struct Scene {
    std::vector<Plane> planes;
    std::vector<Sphere> spheres;
    std::vector<Box> boxes;

    // True when some primitive moves with the tick, so images must be made per tick.
    bool animated() const;
    bool operator==(const Scene&) const = default;
};

// The test room: a checkered back wall at Z = 3000 (250 mm squares, infrared 60 and
// 200), a grey floor at Y = +1000 with 500 mm grid lines, a red sphere of radius 250 at
// (-300, 100, 1500) and a green 400 mm cube at (450, 200, 2000) turned 30 degrees about Y.
Scene defaultScene();

// The scene as it stands at `tick`: orbiting spheres moved to their place.
Scene atTick(const Scene& scene, std::uint64_t tick);

} // namespace daisim::scene
