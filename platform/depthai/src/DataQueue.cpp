/*
 * DataOutputQueue and DataInputQueue are thin handles that forward each call to a shared state
 * object held by pointer. Output callbacks come in three signatures, and each is adapted to the
 * state's single (stream name, message) form by dropping what the caller's signature does not
 * take. Before a send reaches the state, copyToSend copies the message. It accepts only
 * CameraControl and StereoDepthConfig, and throws invalid_argument for a null pointer or any other
 * type. The copy is made before anything is queued.
 */
#include "depthai/device/DataQueue.hpp"

#include <stdexcept>

#include "InputQueueState.hpp"
#include "OutputQueueState.hpp"
#include "depthai/pipeline/datatype/CameraControl.hpp"
#include "depthai/pipeline/datatype/StereoDepthConfig.hpp"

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
    // The wrapper captures the caller's callback by move and discards the stream name. Removal
    // still goes by the id the state returns, as for the two-argument form.
    return state_->addCallback(
        [callback = std::move(callback)](std::string, std::shared_ptr<ADatatype> message) { callback(std::move(message)); });
}

DataOutputQueue::CallbackId DataOutputQueue::addCallback(std::function<void()> callback)
{
    // Both arguments are dropped, so this callback learns only that a message arrived.
    return state_->addCallback([callback = std::move(callback)](std::string, std::shared_ptr<ADatatype>) { callback(); });
}

bool DataOutputQueue::removeCallback(CallbackId callbackId) { return state_->removeCallback(callbackId); }

std::shared_ptr<ADatatype> DataOutputQueue::front() { return state_->front(); }

// With no timeout this waits until a message arrives or the queue closes. A zero timeout does not
// wait. When nothing is there in time, the result is nullptr.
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

namespace {

// The library serialises a message when it is sent: later changes of the caller's object
// do not reach the device.
std::shared_ptr<const ADatatype> copyToSend(const std::string& stream, const ADatatype* message)
{
    // Only the shared_ptr overloads can pass null here; the reference overloads pass an address.
    if (message == nullptr)
        throw std::invalid_argument("Cannot send an empty message on stream " + stream);
    // The copy is made as the type the cast matched, so a class derived from CameraControl is
    // sliced to a plain CameraControl.
    if (const auto* control = dynamic_cast<const CameraControl*>(message))
        return std::make_shared<CameraControl>(*control);
    if (const auto* config = dynamic_cast<const StereoDepthConfig*>(message))
        return std::make_shared<StereoDepthConfig>(*config);
    throw std::invalid_argument("Stream " + stream + " takes camera controls and stereo configurations only");
}

} // namespace

void DataInputQueue::send(const std::shared_ptr<ADatatype>& message)
{
    // A rejected message throws before the state is touched. An accepted one may then block,
    // depending on the queue's size and blocking options.
    state_->send(copyToSend(state_->name(), message.get()));
}

void DataInputQueue::send(const ADatatype& message) { state_->send(copyToSend(state_->name(), &message)); }

bool DataInputQueue::send(const std::shared_ptr<ADatatype>& message, std::chrono::milliseconds timeout)
{
    // False means a blocking, full queue gave no room within the timeout; the message is then not
    // queued.
    return state_->send(copyToSend(state_->name(), message.get()), timeout);
}

bool DataInputQueue::send(const ADatatype& message, std::chrono::milliseconds timeout)
{
    return state_->send(copyToSend(state_->name(), &message), timeout);
}

} // namespace dai
