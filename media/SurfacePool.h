// The decoder's output surfaces in system memory: one block of pixel memory cut into
// surfaces of one frame description, each marked while a decode call holds it.
#pragma once

#include <vpl/mfxstructures.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace kx::media {

class SurfacePool {
public:
    // The surfaces one decode call took, given back when it ends, however it ends.
    class Lease {
    public:
        explicit Lease(SurfacePool& pool) : pool_(pool) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // A free surface, now marked; null when every surface is marked or still locked by
        // the runtime.
        mfxFrameSurface1* take();

    private:
        SurfacePool& pool_;
        std::vector<mfxFrameSurface1*> taken_;
    };

    SurfacePool() = default;
    SurfacePool(const SurfacePool&) = delete;
    SurfacePool& operator=(const SurfacePool&) = delete;

    // Makes `count` surfaces of `info` (the runtime's layout `fourcc`, `bitsPerPixel`), each
    // `width` x `height` rounded up to multiples of 32. Called once, before any lease.
    void allocate(const mfxFrameInfo& info, mfxU16 width, mfxU16 height, int bitsPerPixel, std::size_t count);
    std::size_t size() const { return slots_.size(); }

private:
    struct alignas(64) Slot {
        mfxFrameSurface1 surface{};
        bool inUse = false;
    };
    struct FreeMemory {
        void operator()(std::uint8_t* memory) const { std::free(memory); }
    };

    mfxFrameSurface1* take();
    void release(mfxFrameSurface1* surface);

    std::unique_ptr<std::uint8_t, FreeMemory> memory_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
};

} // namespace kx::media
