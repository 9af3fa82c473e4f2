#include "OutputStream.hpp"

#include "OutputQueueState.hpp"
#include "QueueErrors.hpp"

namespace daisim {

OutputStream::OutputStream(std::string name, std::optional<DeviceClock> clock)
    : name_(std::move(name)), transport_(std::make_shared<Transport>(clock)),
      state_(std::make_shared<dai::OutputQueueState>(name_, 16, true)),
      queue_(std::make_shared<dai::DataOutputQueue>(state_))
{
    // The thread owns what it touches, so it may outlive this object when let go.
    reader_ = std::thread([transport = transport_, state = state_] {
        while (auto message = transport->pop()) {
            // As the library's reader: into the queue first (a full blocking queue holds the
            // stream back, callbacks included), then to the callbacks, which find it queued.
            const bool stored = state->store(message);
            if (stored)
                state->runCallbacks(message);
            transport->delivered();
            if (!stored)
                return;
        }
    });
}

OutputStream::~OutputStream() { close(); }

void OutputStream::sever()
{
    // The link goes before the queue, so the queue holds the link's failure: so it is when
    // the device closes (it closes the link first) as when the device goes away.
    transport_->close();
    state_->close(dai::closedQueueText(name_));
}

bool OutputStream::callingBackHere() const { return state_->callingBackHere(); }

void OutputStream::close()
{
    sever();
    if (!reader_.joinable())
        return;
    if (reader_.get_id() == std::this_thread::get_id())
        reader_.detach();
    else
        reader_.join();
}

} // namespace daisim
