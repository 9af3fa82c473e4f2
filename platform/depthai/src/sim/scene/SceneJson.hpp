// The scene as JSON, so a configuration can replace the test room:
//   {"planes":  [{"point", "normal", "color": [r, g, b], "infrared", "texture": "solid" |
//                "checker" | "grid", "cell", "line", "infraredAlt", "lineColor",
//                "lineInfrared"}],
//    "spheres": [{"center", "radius", "color", "infrared", "orbit": {"ticks", "radius"}}],
//    "boxes":   [{"center", "size", "rotationDegrees", "color", "infrared"}]}
// Lengths in millimetres, colours and infrared albedo 0..255. Missing keys keep their
// defaults; a value that cannot describe a surface throws std::invalid_argument.
#pragma once

#include <nlohmann/json.hpp>

#include "Scene.hpp"

namespace daisim::scene {

void to_json(nlohmann::json& j, const Scene& scene);
void from_json(const nlohmann::json& j, Scene& scene);

} // namespace daisim::scene
