// What kind of image a camera sensor produces; the type is the one the device shares.
#pragma once

#include "depthai-shared/common/CameraSensorType.hpp"
