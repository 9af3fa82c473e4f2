/*
 * Builds the default test room, tells whether any sphere orbits, and makes a per-tick copy of a
 * scene with each orbiting sphere's centre moved along its circle.
 */
#include "Scene.hpp"

#include <algorithm>
#include <cmath>

namespace daisim::scene {

bool Scene::animated() const
{
    return std::any_of(spheres.begin(), spheres.end(), [](const Sphere& s) { return s.orbit.has_value(); });
}

Scene defaultScene()
{
    Scene scene;

    Plane wall;
    wall.point = {0, 0, 3000};
    wall.normal = {0, 0, -1};
    wall.texture = Texture::Checker;
    wall.cell = 250;
    wall.material = {{255, 255, 255}, 60};
    wall.infraredAlt = 200;
    scene.planes.push_back(wall);

    Plane floor;
    floor.point = {0, 1000, 0};
    floor.normal = {0, -1, 0};
    floor.texture = Texture::Grid;
    floor.cell = 500;
    floor.line = 20;
    floor.material = {{128, 128, 128}, 110};
    floor.lineMaterial = {{40, 40, 40}, 30};
    scene.planes.push_back(floor);

    scene.spheres.push_back({{-300, 100, 1500}, 250, {{220, 30, 30}, 150}, std::nullopt});
    scene.boxes.push_back({{450, 200, 2000}, {400, 400, 400}, {0, 30, 0}, {{30, 200, 40}, 90}});
    return scene;
}

Scene atTick(const Scene& scene, std::uint64_t tick)
{
    Scene moved = scene;
    for (Sphere& sphere : moved.spheres) {
        // An orbit with ticks <= 0 is skipped, which also keeps the modulo below from dividing by
        // zero.
        if (!sphere.orbit || sphere.orbit->ticks <= 0)
            continue;
        // The modulo keeps step below ticks, so the angle stays in [0, 2π) however large the tick.
        const auto step = static_cast<double>(tick % static_cast<std::uint64_t>(sphere.orbit->ticks));
        const double angle = 2.0 * M_PI * step / sphere.orbit->ticks;
        // The offset is radius * (cos - 1, 0, sin), which is zero at angle 0. With 90 ticks and a
        // radius of 300, tick 45 gives angle π and moves the sphere 600 mm along -X; Y never
        // changes.
        sphere.center[0] += sphere.orbit->radius * (std::cos(angle) - 1.0);
        sphere.center[2] += sphere.orbit->radius * std::sin(angle);
    }
    return moved;
}

} // namespace daisim::scene
