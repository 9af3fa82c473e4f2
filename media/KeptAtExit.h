// Storage for process-wide image-library objects (OpenCL contexts, programs, devices) that
// is not torn down at process exit once the image library is terminating: by then the
// OpenCL runtime that would free them may already be gone.
#pragma once

#include "utility/ModuleFolder.h"

#include <cstddef>
#include <memory>
#include <new>

namespace kx::media {

// Holds one T in static storage, so that what is left there at exit is still reachable
// and never reported as a leak.
template <class T>
class KeptAtExit {
public:
    KeptAtExit() { std::construct_at(reinterpret_cast<T*>(storage_)); }
    ~KeptAtExit()
    {
        if (!utility::imageLibraryTerminating())
            std::destroy_at(get());
    }
    KeptAtExit(const KeptAtExit&) = delete;
    KeptAtExit& operator=(const KeptAtExit&) = delete;

    T& operator*() noexcept { return *get(); }
    T* operator->() noexcept { return get(); }

private:
    T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

    alignas(T) std::byte storage_[sizeof(T)];
};

} // namespace kx::media
