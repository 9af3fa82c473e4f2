/*
 * Tears the decoder sessions down in a fixed order, and hands out the first filled, unmarked slot
 * under the mutex; a lease's destructor unmarks it again.
 */
#include "media/SessionSlots.h"

#include <stdexcept>

namespace kx::media {

SessionSlots::~SessionSlots()
{
    for (Slot& slot : slots_)
        if (slot.session)
            slot.session->closeDecoder();
    // Counts down from the last slot to 1, so each joined session is disjoined and closed before
    // the parent in slot 0.
    for (std::size_t i = count; i-- > 1;) {
        if (slots_[i].session) {
            slots_[i].session->disjoinSession();
            slots_[i].session->close();
            slots_[i].session.reset();
        }
    }
    if (slots_[0].session) {
        slots_[0].session->close();
        slots_[0].session.reset();
    }
}

SessionSlots::Lease SessionSlots::take()
{
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
        if (slots_[i].session && !slots_[i].inUse) {
            slots_[i].inUse = true;
            return Lease(*this, i);
        }
    }
    throw std::runtime_error("Intel Media has no concurrent decoding sessions available");
}

void SessionSlots::release(std::size_t index)
{
    std::lock_guard lock(mutex_);
    slots_[index].inUse = false;
}

} // namespace kx::media
