// Which connector of the board a camera sits on; the type is the one the device shares.
#pragma once

#include "depthai-shared/common/CameraBoardSocket.hpp"
