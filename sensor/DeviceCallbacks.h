// What the running camera's streams and log deliver, handed on to the device store and the
// process logger. These run on the camera library's threads, never on the Max thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "depthai-shared/log/LogMessage.hpp"
#include "depthai/pipeline/datatype/ADatatype.hpp"
#include "sensor/DeviceFrameTraits.h"
#include "sensor/StreamWatch.h"

namespace kx::Sensor {

// Above this chip temperature (degrees Celsius) the device is reported as hot.
inline constexpr float hotTemperature = 85.0f;
// Above this processor load (a fraction) the device is reported as overloaded.
inline constexpr float overloadedCpu = 0.95f;

// A "sync" group: every member that is an image frame is stamped with the earliest device
// time of those frames, so the set's frames share one key, tagged with the code of its name's
// first character as category and filed into `store`; `watch` hears of them as one set, each
// frame by its stream and sequence number. Members of another type, or with an empty name,
// are skipped; so is a message that is not a group.
void onSyncMessage(DeviceFrameStore& store, StreamWatch& watch, const std::shared_ptr<dai::ADatatype>& message);

// A frame's attributes without its bytes, from the stamp stream of `stream`: `watch` hears
// that the device made that frame, by its sequence number, whether or not its set follows.
void onFrameStamp(StreamWatch& watch, media::FrameType stream, const std::shared_ptr<dai::ADatatype>& message);

// Any other message of the device: `watch` hears the device alive now, by the host's clock,
// whatever time the message carries.
void onDeviceMessage(StreamWatch& watch, const std::shared_ptr<dai::ADatatype>& message);

// A "sysinfo" report: a warning on the process logger when a chip temperature is above
// hotTemperature and, with `verbose`, one when a processor's load is above overloadedCpu.
// The caller reads @verbose at each message, as the owner may change it.
void onSystemInformation(const std::string& id, bool verbose, const std::shared_ptr<dai::ADatatype>& message);

// A device log line: only critical ones reach the process logger, at error level, as the
// id, one blank and the payload. Throws nothing: the library's log thread ends for good
// when a log callback throws.
void onDeviceLog(const std::string& id, const dai::LogMessage& message) noexcept;

} // namespace kx::Sensor
