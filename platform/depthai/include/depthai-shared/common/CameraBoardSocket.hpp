// Which connector of the board a camera sits on.
#pragma once

#include <cstdint>

namespace dai {

enum class CameraBoardSocket : std::int32_t {
    AUTO = -1,
    CAM_A,
    CAM_B,
    CAM_C,
    CAM_D,
    CAM_E,
    CAM_F,
    CAM_G,
    CAM_H,
    CAM_I,
    CAM_J,
    // Older names of the first three sockets; the CAM_ names replace them.
    RGB [[deprecated]] = CAM_A,
    CENTER [[deprecated]] = CAM_A,
    LEFT [[deprecated]] = CAM_B,
    RIGHT [[deprecated]] = CAM_C,
};

} // namespace dai
