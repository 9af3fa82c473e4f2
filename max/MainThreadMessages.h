// Messages that run on the host's main thread only. Sent from another thread (the
// scheduler's, with Overdrive on), such a message is deferred to the back of the main
// thread's queue, behind the attribute sets sent before it, with its object's serial and its
// inlet ahead of its arguments; the object is found again by its serial when the message
// runs, so a message deferred for an object freed meanwhile finds nothing.
#pragma once

#include "max/Atom.h"
#include "platform/max/MaxApi.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kx::max {

// Objects by a serial number that is never given twice, so that an address used again by a
// newer object is not taken for the old one.
class LiveObjects {
public:
    std::uint64_t enlist(void* object);
    void delist(std::uint64_t serial) noexcept;
    // The object, or null when it has been delisted.
    void* find(std::uint64_t serial) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, void*> objects_;
    std::uint64_t next_ = 0;
};

// Hands the message to the main thread: `fn` gets `ob`, the selector and the atoms that
// `deferredMessage` reads back. Throws std::length_error for more arguments than a deferred
// call carries.
void deferMessage(void* ob, method fn, t_symbol* selector, std::uint64_t serial, long inlet, long argc,
                  const t_atom* argv);

struct DeferredMessage {
    std::uint64_t serial;
    std::int32_t inlet;
    Atoms args;
};

// The message that deferMessage handed over, from the atoms of the deferred call.
std::optional<DeferredMessage> deferredMessage(short argc, const t_atom* argv) noexcept;

} // namespace kx::max
