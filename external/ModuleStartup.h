// What the module does once when Max loads it, before its classes are defined.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace kx {

// Set by a failed start-up: open and firmware then refuse.
extern std::atomic<bool> moduleDisabled;

// Never throws: a failure is posted once and marks the module disabled.
void initializeModule();

// What the start-up asks of the machine. initializeModule() asks the real one; a test that
// wants another folder or processor starts the module with its own answers.
struct MachineProbes {
    // The module's folder with its trailing '/'; empty when unknown.
    std::function<std::string()> moduleFolder;
    // Whether the processor has the instructions the image code is built for.
    std::function<bool()> cpuSupported;
};
void initializeModule(const MachineProbes& machine);

// The quit task: from now on the image library keeps what it still holds. Returns 0.
void* onHostQuit(void*);

} // namespace kx
