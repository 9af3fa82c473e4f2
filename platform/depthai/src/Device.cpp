/*
 * Device looks queues up by name through anySession(), which skips the open check that session()
 * makes. The overloads with options then set the size and then the blocking mode on the returned
 * queue.
 */
#include "depthai/device/Device.hpp"

#include "sim/Session.hpp"

namespace dai {

// Closing here ends the session with the Device, so its queues close too.
Device::~Device() { close(); }

std::shared_ptr<DataOutputQueue> Device::getOutputQueue(const std::string& name) { return anySession().outputQueue(name); }

std::shared_ptr<DataOutputQueue> Device::getOutputQueue(const std::string& name, unsigned int maxSize, bool blocking)
{
    auto queue = anySession().outputQueue(name);
    // Setting an option on a queue that is already closed throws its close reason.
    queue->setMaxSize(maxSize);
    queue->setBlocking(blocking);
    return queue;
}

std::shared_ptr<DataInputQueue> Device::getInputQueue(const std::string& name) { return anySession().inputQueue(name); }

std::shared_ptr<DataInputQueue> Device::getInputQueue(const std::string& name, unsigned int maxSize, bool blocking)
{
    auto queue = anySession().inputQueue(name);
    queue->setMaxSize(maxSize);
    queue->setBlocking(blocking);
    return queue;
}

} // namespace dai
