// A point or translation in space (centimetres in calibration data).
#pragma once

namespace dai {

struct Point3f {
    Point3f() = default;
    Point3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    float x = 0;
    float y = 0;
    float z = 0;
};

} // namespace dai
