/*
 * Scans the colour format menu table in order, and the first entry with the given value supplies
 * the FourCC.
 */
#include "sensor/ColorFormat.h"

#include "sensor/MenuTables.h"

namespace kx::Sensor {

media::FourCC colorFourCC(std::int32_t colormap)
{
    for (const auto& entry : colorFormatTable)
        if (entry.value == colormap)
            return entry.fourcc;
    return media::fourcc::none;
}

} // namespace kx::Sensor
