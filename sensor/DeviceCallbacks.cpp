/*
 * Handles the device library's callbacks. Synchronised frame groups are restamped and stored,
 * per-stream frames and any message feed the stream watch, system information becomes temperature
 * and load warnings, and critical device logs go to the log. The group handler reads each frame's
 * type and sequence number before moving the frame into the store, since the pointer is empty
 * afterwards.
 */
#include "sensor/DeviceCallbacks.h"

#include <chrono>
#include <optional>
#include <vector>

#include <spdlog/spdlog.h>

#include "depthai/pipeline/datatype/ImgFrame.hpp"
#include "depthai/pipeline/datatype/MessageGroup.hpp"
#include "depthai/pipeline/datatype/SystemInformation.hpp"

namespace kx::Sensor {

void onSyncMessage(DeviceFrameStore& store, StreamWatch& watch, const std::shared_ptr<dai::ADatatype>& message)
{
    const auto group = std::dynamic_pointer_cast<dai::MessageGroup>(message);
    if (!group)
        return;
    // Both camera libraries iterate a group only through a non-const reference.
    dai::MessageGroup& members = *group;
    // The group's own stamp is the firmware's and says nothing sure; its members' capture
    // times do, and the earliest of them keys the set.
    std::optional<std::chrono::steady_clock::time_point> setTime;
    // Only image members with a non-empty name count; for example, members stamped at 10 ms and 12
    // ms both end up stamped at 10 ms.
    for (auto& [name, member] : members) {
        const auto frame = std::dynamic_pointer_cast<dai::ImgFrame>(member);
        if (frame && !name.empty() && (!setTime || frame->getTimestampDevice() < *setTime))
            setTime = frame->getTimestampDevice();
    }
    std::vector<StreamWatch::Frame> arrived;
    for (auto& [name, member] : members) {
        auto frame = std::dynamic_pointer_cast<dai::ImgFrame>(member);
        if (!frame || name.empty())
            continue;
        frame->setTimestampDevice(*setTime);
        // The first character of the member's name is stored as the frame's category byte.
        frame->setCategory(static_cast<unsigned char>(name.front()));
        arrived.push_back({deviceFrameType(*frame), frame->getSequenceNum()});
        store.put(std::move(frame));
    }
    // The watch hears of a group only when it held at least one named image frame.
    if (!arrived.empty())
        watch.arrived(arrived);
}

void onFrameStamp(StreamWatch& watch, media::FrameType stream, const std::shared_ptr<dai::ADatatype>& message)
{
    if (const auto frame = std::dynamic_pointer_cast<dai::ImgFrame>(message))
        watch.made({stream, frame->getSequenceNum()});
}

void onDeviceMessage(StreamWatch& watch, const std::shared_ptr<dai::ADatatype>& message)
{
    if (message)
        watch.heard();
}

void onSystemInformation(const std::string& id, bool verbose, const std::shared_ptr<dai::ADatatype>& message)
{
    const auto info = std::dynamic_pointer_cast<dai::SystemInformation>(message);
    if (!info)
        return;
    const auto& t = info->chipTemperature;
    // If any one of the five chip temperatures is above hotTemperature, all five are logged.
    if (t.average > hotTemperature || t.css > hotTemperature || t.mss > hotTemperature || t.upa > hotTemperature ||
        t.dss > hotTemperature)
        spdlog::warn("device {} temp avg {}  css {}  mss {}  upa {}  dss {}", id, t.average, t.css, t.mss, t.upa,
                     t.dss);
    if (!verbose)
        return;
    const float css = info->leonCssCpuUsage.average;
    const float mss = info->leonMssCpuUsage.average;
    // The usage averages are fractions and are printed as percentages, so 0.93 logs as 93%.
    if (css > overloadedCpu || mss > overloadedCpu)
        spdlog::warn("device {} overloaded css {}%  mss {}%", id, css * 100.0f, mss * 100.0f);
}

void onDeviceLog(const std::string& id, const dai::LogMessage& message) noexcept
{
    // A log callback that throws ends the library's log thread for the device's life.
    try {
        // Only critical messages are logged, and any exception from formatting or logging is
        // swallowed.
        if (message.level == dai::LogLevel::CRITICAL)
            spdlog::error("{} {}", id, message.payload);
    } catch (...) {
    }
}

} // namespace kx::Sensor
