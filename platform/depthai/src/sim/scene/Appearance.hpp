// What a surface point looks like before light: its colour and infrared albedo.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "Geometry.hpp"

namespace daisim::scene {

struct Appearance {
    cv::Vec3f bgr;   // 0..255
    float infrared;  // 0..255
};

Appearance appearanceAt(const Geometry& geometry, std::uint16_t primitive, const cv::Vec3d& point);

// The checker's colour of square (column, row): one of twelve hues, chosen so that the
// squares around any square all differ, brighter on even squares than on odd ones.
cv::Vec3f checkerColor(long column, long row);

} // namespace daisim::scene
