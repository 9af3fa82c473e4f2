/*
 * DeviceInfo holds a name, an mxid and four XLink enum values. toString prints each of them, with
 * the enums as integers.
 */
#include "depthai/xlink/XLinkConnection.hpp"

namespace dai {

DeviceInfo::DeviceInfo(std::string name_, std::string mxid_, XLinkDeviceState_t state_, XLinkProtocol_t protocol_,
                       XLinkPlatform_t platform_, XLinkError_t status_)
    : name(std::move(name_)), mxid(std::move(mxid_)), state(state_), protocol(protocol_), platform(platform_),
      status(status_)
{
}

std::string DeviceInfo::toString() const
{
    // The enums go through std::to_string, so they print as numbers, not as their names.
    return "DeviceInfo(name=" + name + ", mxid=" + mxid + ", state=" + std::to_string(state) +
           ", protocol=" + std::to_string(protocol) + ", platform=" + std::to_string(platform) +
           ", status=" + std::to_string(status) + ")";
}

} // namespace dai
