// An open device with the host queues of its running graph.
#pragma once

#include <memory>
#include <string>

#include "depthai/device/DataQueue.hpp"
#include "depthai/device/DeviceBase.hpp"

namespace dai {

class Device : public DeviceBase {
public:
    using DeviceBase::DeviceBase;
    ~Device() override;

    // The queue of an XLinkOut stream of the running graph; repeated calls return the same
    // queue with the new size and blocking mode. An unknown name throws std::runtime_error.
    // After a disconnect the closed queue is returned (the forms with options then throw, as
    // its option calls do); after close() every name is unknown.
    std::shared_ptr<DataOutputQueue> getOutputQueue(const std::string& name);
    std::shared_ptr<DataOutputQueue> getOutputQueue(const std::string& name, unsigned int maxSize,
                                                    bool blocking = true);
    std::shared_ptr<DataInputQueue> getInputQueue(const std::string& name);
    std::shared_ptr<DataInputQueue> getInputQueue(const std::string& name, unsigned int maxSize,
                                                  bool blocking = true);
};

} // namespace dai
