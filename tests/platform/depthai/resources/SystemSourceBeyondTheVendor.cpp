// A system source that calls what the vendor's v2.28 library does not offer, or offers only
// as deprecated. It must not build with deprecations as errors, as it would not against the
// vendor's headers.
#include <depthai/device/DeviceBase.hpp>

bool byName() { return std::get<0>(dai::DeviceBase::getDeviceByName("1.3")); }

dai::CameraBoardSocket centre() { return dai::CameraBoardSocket::CENTER; }
