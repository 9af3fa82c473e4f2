// What the module does once when Max loads it, before its classes are defined.
#pragma once

#include <atomic>

namespace kx {

// Set by a failed start-up: open and firmware then refuse.
extern std::atomic<bool> moduleDisabled;

// Never throws: failures are posted and mark the module disabled.
void initializeModule();

} // namespace kx
