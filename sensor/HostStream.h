// A device stream the host reads through callbacks, or by taking only its newest message.
#pragma once

#include <memory>
#include <string>

#include <depthai/device/DataQueue.hpp>
#include <depthai/device/Device.hpp>

namespace kx::Sensor {

// The stream's queue, holding one message and dropping the older one. The library makes
// each queue with 16 places, blocking, the moment the graph starts, and its reader, once it
// finds the queue full, waits for a take: new options do not wake it. A loaded host may set
// the options only after that, so the queue is emptied once after: the take wakes such a
// reader, which then finds room. A size of 0 would hold it for good.
std::shared_ptr<dai::DataOutputQueue> takeHostStream(dai::Device& device, const std::string& stream);

} // namespace kx::Sensor
