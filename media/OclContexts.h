// Per-object OpenCL execution contexts on one process-wide device choice.
//
// Every thread that does image work for an object binds that object's execution context
// first (the Max thread in open, bang and close, the accelerometer poller, each pipeline
// worker). OpenCV keeps the bound context and its "use OpenCL" switch per thread, so a
// binding affects only the calling thread. Lock order: the registry mutex, then the global
// OpenCL lock; nothing takes them the other way round.
#pragma once

#include <cstdint>
#include <optional>

namespace kx::media {

// The registry key of one object, fixed from its insertion to its removal.
using ocl_object_key = std::uint64_t;

// With a device (a position in ocl_devices()): makes it the process-wide choice. 0 turns
// OpenCL off and drops every object's context, another position makes a new shared context
// and drops them too; the position already in use binds the object's context on the
// calling thread instead. Without a device: binds the object's context on the calling
// thread (made on first use), or switches OpenCL off for the thread while none is chosen.
// Returns the device in use afterwards, 0 for none. Throws std::runtime_error with
// "OpenCL device not available; choose another device" for a position outside the list,
// an unavailable entry or a device OpenCV cannot make a context for, and with "OpenCL
// options can not be changed while any kx.oriel is running" for a change while an object
// is open. OpenCV's own errors pass through.
int ocl_bind_device(ocl_object_key key, std::optional<int> device = std::nullopt);

// The device in use, as the @opencl getter reports it: 0 ("off") until one is chosen.
int ocl_current_device();

// Puts the key in the registry, or resets its entry: not running, no context.
void ocl_registry_insert(ocl_object_key key);

// Erases the key's entry and releases its context. Throws std::runtime_error "Unexpected
// error with shared registry" for a key not in the registry.
void ocl_registry_remove(ocl_object_key key);

// Marks the object open or closed; on opening, binds its context on the calling thread.
// Throws like ocl_registry_remove for a key not in the registry.
void ocl_registry_set_running(ocl_object_key key, bool running);

} // namespace kx::media
