#include "depthai/device/Device.hpp"

#include "sim/Session.hpp"

namespace dai {

Device::~Device() { close(); }

std::shared_ptr<DataOutputQueue> Device::getOutputQueue(const std::string& name) { return session().outputQueue(name); }

std::shared_ptr<DataOutputQueue> Device::getOutputQueue(const std::string& name, unsigned int maxSize, bool blocking)
{
    auto queue = session().outputQueue(name);
    queue->setMaxSize(maxSize);
    queue->setBlocking(blocking);
    return queue;
}

std::shared_ptr<DataInputQueue> Device::getInputQueue(const std::string& name) { return session().inputQueue(name); }

std::shared_ptr<DataInputQueue> Device::getInputQueue(const std::string& name, unsigned int maxSize, bool blocking)
{
    auto queue = session().inputQueue(name);
    queue->setMaxSize(maxSize);
    queue->setBlocking(blocking);
    return queue;
}

} // namespace dai
