// A device as discovery reports it.
#pragma once

#include <string>

#include <XLink/XLinkPublicDefines.h>

namespace dai {

struct DeviceInfo {
    DeviceInfo() = default;
    // `name` is a USB port path ("1.3") or an IPv4 address; `mxid` 18 hexadecimal digits.
    DeviceInfo(std::string name_, std::string mxid_, XLinkDeviceState_t state_, XLinkProtocol_t protocol_,
               XLinkPlatform_t platform_, XLinkError_t status_);

    std::string getMxId() const { return mxid; }
    std::string toString() const;

    std::string name;
    std::string mxid;
    XLinkDeviceState_t state = X_LINK_ANY_STATE;
    XLinkProtocol_t protocol = X_LINK_ANY_PROTOCOL;
    XLinkPlatform_t platform = X_LINK_ANY_PLATFORM;
    XLinkError_t status = X_LINK_SUCCESS;
};

} // namespace dai
