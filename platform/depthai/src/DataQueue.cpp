#include "depthai/device/DataQueue.hpp"

#include <stdexcept>

#include "OutputQueueState.hpp"

namespace dai {

DataOutputQueue::DataOutputQueue(std::shared_ptr<OutputQueueState> state) : state_(std::move(state)) {}

std::string DataOutputQueue::getName() const { return state_->name(); }
bool DataOutputQueue::isClosed() const { return state_->isClosed(); }
void DataOutputQueue::close() { state_->close(); }
void DataOutputQueue::setMaxSize(unsigned int maxSize) { state_->setMaxSize(maxSize); }
unsigned int DataOutputQueue::getMaxSize() const { return state_->maxSize(); }
void DataOutputQueue::setBlocking(bool blocking) { state_->setBlocking(blocking); }
bool DataOutputQueue::getBlocking() const { return state_->blocking(); }

DataOutputQueue::CallbackId
DataOutputQueue::addCallback(std::function<void(std::string, std::shared_ptr<ADatatype>)> callback)
{
    return state_->addCallback(std::move(callback));
}

DataOutputQueue::CallbackId DataOutputQueue::addCallback(std::function<void(std::shared_ptr<ADatatype>)> callback)
{
    return state_->addCallback(
        [callback = std::move(callback)](std::string, std::shared_ptr<ADatatype> message) { callback(std::move(message)); });
}

DataOutputQueue::CallbackId DataOutputQueue::addCallback(std::function<void()> callback)
{
    return state_->addCallback([callback = std::move(callback)](std::string, std::shared_ptr<ADatatype>) { callback(); });
}

bool DataOutputQueue::removeCallback(CallbackId callbackId) { return state_->removeCallback(callbackId); }

std::shared_ptr<ADatatype> DataOutputQueue::front() { return state_->front(); }

std::shared_ptr<ADatatype> DataOutputQueue::take(std::optional<std::chrono::nanoseconds> timeout)
{
    return state_->take(timeout);
}

std::vector<std::shared_ptr<ADatatype>> DataOutputQueue::takeAll() { return state_->takeAll(); }

DataInputQueue::DataInputQueue(std::shared_ptr<InputQueueState> state) : state_(std::move(state)) {}

std::string DataInputQueue::getName() const { return state_->name(); }
bool DataInputQueue::isClosed() const { return state_->isClosed(); }
void DataInputQueue::close() { state_->close(); }
void DataInputQueue::setMaxSize(unsigned int maxSize) { state_->setMaxSize(maxSize); }
unsigned int DataInputQueue::getMaxSize() const { return state_->maxSize(); }
void DataInputQueue::setBlocking(bool blocking) { state_->setBlocking(blocking); }
bool DataInputQueue::getBlocking() const { return state_->blocking(); }
void DataInputQueue::send(const std::shared_ptr<ADatatype>& message)
{
    if (!message)
        throw std::invalid_argument("Cannot send an empty message on stream " + state_->name());
    state_->send(*message);
}
void DataInputQueue::send(const ADatatype& message) { state_->send(message); }

} // namespace dai
