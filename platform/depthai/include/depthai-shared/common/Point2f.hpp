// A point in pixels.
#pragma once

namespace dai {

struct Point2f {
    Point2f() = default;
    Point2f(float x_, float y_) : x(x_), y(y_) {}
    float x = 0;
    float y = 0;
};

} // namespace dai
