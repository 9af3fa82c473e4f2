// The external's own folder, where its runtime libraries lie, and the loader that takes
// those libraries from there at first use.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace kx {

// Base address of our own library once the loader has mapped it; null before.
extern std::atomic<const void*> mainDllModule;

// Folder of our own library with its trailing '/' kept; empty when it cannot be found
// (the reason goes to standard error and the next call tries again).
std::string getMainDllDirectory();

} // namespace kx

namespace kx::utility {

// Set when the library is being unloaded or Max quits: process-wide image-library
// objects (OpenCL programs, contexts, devices) are then left to the process exit
// instead of being freed after their runtime may be gone.
bool imageLibraryTerminating() noexcept;
void setImageLibraryTerminating() noexcept;

// The notification that asks for a library before its first use.
inline constexpr unsigned preLoadLibraryNotification = 1;

// Loads `library` from the module folder for a pre-load notification; returns the
// handle, or null (after one line on standard error) so the default search can try.
void* delayLoadNotifyHook(unsigned notification, std::string_view library);

// Loads a runtime library at its first use: from the module folder, else by the
// system's default search. Handles stay loaded for the life of the process.
// Throws std::runtime_error with the loader's text when both fail.
void* loadRuntimeLibrary(std::string_view library);

} // namespace kx::utility
