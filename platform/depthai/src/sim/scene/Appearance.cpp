/*
 * Gives the colour and infrared albedo of a surface point from its primitive index and hit point.
 * Indices run over planes first, then spheres, then boxes. Spheres and boxes take their material's
 * values everywhere. Planes are textured in their own (u, v) coordinates as a tinted checker, a
 * grid of lines or a solid surface.
 */
#include "Appearance.hpp"

#include <array>
#include <cmath>

namespace daisim::scene {
namespace {

constexpr int hues = 12;

cv::Vec3f bgr(const Rgb& c)
{
    return {static_cast<float>(c.blue), static_cast<float>(c.green), static_cast<float>(c.red)};
}

cv::Vec3f material(const Material& m)
{
    return bgr(m.color);
}

// Saturated hue `index` of twelve at full value, as BGR.
cv::Vec3f hue(int index)
{
    // h runs from 0 to 6 in steps of 0.5, and x is the rising or falling channel within a sextant.
    // Index 3 gives h = 1.5 and x = 0.5, which is case 1 with rgb (0.5, 1, 0).
    const double h = index * 6.0 / hues; // sextant of the colour wheel
    const double x = 1.0 - std::abs(std::fmod(h, 2.0) - 1.0);
    std::array<double, 3> rgb{};
    switch (static_cast<int>(h)) {
    case 0: rgb = {1, x, 0}; break;
    case 1: rgb = {x, 1, 0}; break;
    case 2: rgb = {0, 1, x}; break;
    case 3: rgb = {0, x, 1}; break;
    case 4: rgb = {x, 0, 1}; break;
    default: rgb = {1, 0, x}; break;
    }
    // Channels span 40 to 255, so no hue has a fully dark channel. Reversing rgb gives the BGR
    // result.
    constexpr double low = 40;
    return {static_cast<float>(low + (255 - low) * rgb[2]), static_cast<float>(low + (255 - low) * rgb[1]),
            static_cast<float>(low + (255 - low) * rgb[0])};
}

long floorDiv(double value, double cell)
{
    // floor rather than truncation keeps cells at negative coordinates distinct: -0.5 over a cell
    // of 1 is cell -1, not 0.
    return static_cast<long>(std::floor(value / cell));
}

bool onLine(double value, double cell, double line)
{
    const double offset = value - cell * std::floor(value / cell + 0.5);
    return std::abs(offset) < line / 2;
}

Appearance planeAppearance(const PlaneShape& p, const cv::Vec3d& point)
{
    const Plane& plane = p.source;
    const cv::Vec3d local = point - p.point;
    const double u = local.dot(p.u), v = local.dot(p.v);
    switch (plane.texture) {
    case Texture::Checker: {
        const long column = floorDiv(u, plane.cell), row = floorDiv(v, plane.cell);
        // Infrared alternates between the material's value and infraredAlt by the parity of the
        // square. The colour is checkerColor tinted by the material colour scaled to 0..1.
        const bool even = ((column + row) & 1) == 0;
        const cv::Vec3f c = checkerColor(column, row);
        const cv::Vec3f tint = material(plane.material) / 255.0f;
        return {cv::Vec3f(c[0] * tint[0], c[1] * tint[1], c[2] * tint[2]),
                static_cast<float>(even ? plane.material.infrared : plane.infraredAlt)};
    }
    case Texture::Grid:
        if (onLine(u, plane.cell, plane.line) || onLine(v, plane.cell, plane.line))
            return {material(plane.lineMaterial), static_cast<float>(plane.lineMaterial.infrared)};
        break;
    case Texture::Solid:
        break;
    }
    return {material(plane.material), static_cast<float>(plane.material.infrared)};
}

} // namespace

cv::Vec3f checkerColor(long column, long row)
{
    // Steps of 5 hues across and 3 down: every neighbour, diagonals included, differs.
    const long index = ((5 * column + 3 * row) % hues + hues) % hues;
    const bool even = ((column + row) & 1) == 0;
    // Odd squares are dimmed to 60%.
    return hue(static_cast<int>(index)) * (even ? 1.0f : 0.6f);
}

Appearance appearanceAt(const Geometry& geometry, std::uint16_t primitive, const cv::Vec3d& point)
{
    std::size_t i = primitive;
    if (i < geometry.planes.size())
        return planeAppearance(geometry.planes[i], point);
    i -= geometry.planes.size();
    if (i < geometry.spheres.size())
        return {material(geometry.spheres[i].material), static_cast<float>(geometry.spheres[i].material.infrared)};
    i -= geometry.spheres.size();
    // at() throws std::out_of_range for an index past the last box.
    const Material& m = geometry.boxes.at(i).material;
    return {material(m), static_cast<float>(m.infrared)};
}

} // namespace daisim::scene
