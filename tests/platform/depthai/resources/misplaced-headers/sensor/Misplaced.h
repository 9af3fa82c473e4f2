// System code that includes the camera library by paths the vendor's library has (line 4)
// and has not (lines 5 and 6).
#pragma once
#include "depthai/device/DeviceBase.hpp"
#include "depthai/common/Timestamps.hpp"
  #  include <depthai-shared/common/Size2i.hpp>
