// The pixel format of the colour output for a @colormap value, as the colour format menu
// pairs them; open, the output formats and the pipeline all ask this one place.
#pragma once

#include "media/FourCC.h"

#include <cstdint>

namespace kx::Sensor {

// The FourCC of the menu entry whose value is `colormap`; none (the colour output off) for a
// value the menu does not have.
media::FourCC colorFourCC(std::int32_t colormap);

} // namespace kx::Sensor
