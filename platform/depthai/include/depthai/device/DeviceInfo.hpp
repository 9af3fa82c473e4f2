// A device as discovery reports it.
#pragma once

#include <string>

namespace dai {

enum XLinkDeviceState_t {
    X_LINK_ANY_STATE = 0,
    X_LINK_BOOTED = 1,
    X_LINK_UNBOOTED = 2,
    X_LINK_BOOTLOADER = 3,
    X_LINK_FLASH_BOOTED = 4,
};

enum XLinkProtocol_t {
    X_LINK_USB_VSC = 0,
    X_LINK_USB_CDC,
    X_LINK_PCIE,
    X_LINK_IPC,
    X_LINK_TCP_IP,
    // The protocols before this one take the values 0 to 4, so this count is 5 and
    // X_LINK_ANY_PROTOCOL is 6.
    X_LINK_NMB_OF_PROTOCOLS,
    X_LINK_ANY_PROTOCOL,
};

enum XLinkPlatform_t {
    X_LINK_ANY_PLATFORM = 0,
    X_LINK_MYRIAD_2 = 2450,
    X_LINK_MYRIAD_X = 2480,
};

enum XLinkError_t {
    X_LINK_SUCCESS = 0,
    X_LINK_ERROR = 7,
};

// A default-constructed DeviceInfo has empty name and mxid, the state, protocol and platform set
// to their ANY values, and status X_LINK_SUCCESS.
struct DeviceInfo {
    DeviceInfo() = default;
    // `name` is a USB port path ("1.3") or an IPv4 address; `mxid` 18 hexadecimal digits.
    DeviceInfo(std::string name_, std::string mxid_, XLinkDeviceState_t state_,
               XLinkProtocol_t protocol_, XLinkPlatform_t platform_ = X_LINK_MYRIAD_X,
               XLinkError_t status_ = X_LINK_SUCCESS);

    // Returns a copy of mxid, so the caller's string does not follow later changes to the field.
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
