// A point or translation in space (centimetres in calibration data).
#pragma once

#include <nlohmann/json.hpp>

namespace dai {

struct Point3f {
    Point3f() = default;
    Point3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    float x = 0;
    float y = 0;
    float z = 0;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Point3f, x, y, z)

} // namespace dai
