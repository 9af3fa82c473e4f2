// The speed of a device's USB link; the type is the one the device shares.
#pragma once

#include "depthai-shared/common/UsbSpeed.hpp"
