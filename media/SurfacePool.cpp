/*
 * Carves one aligned block into decoder surfaces and hands them out under a mutex, skipping any
 * surface the runtime still holds. A lease records what it took so that its destructor returns
 * every surface.
 */
#include "media/SurfacePool.h"

#include "media/MediaOutputFormat.h"

#include <atomic>
#include <new>

namespace kx::media {
namespace {

constexpr std::size_t surfaceAlignment = 64;

std::size_t alignedTo32(mfxU16 size)
{
    // Rounds up to a multiple of 32: 1080 becomes 1088, and 32 stays 32.
    return (std::size_t{size} + 31) & ~std::size_t{31};
}

// The runtime counts its own holds on a surface in Locked, from its threads.
bool lockedByRuntime(mfxFrameSurface1& surface)
{
    return std::atomic_ref<mfxU16>(surface.Data.Locked).load(std::memory_order_acquire) != 0;
}

} // namespace

SurfacePool::Lease::~Lease()
{
    for (mfxFrameSurface1* surface : taken_)
        pool_.release(surface);
}

mfxFrameSurface1* SurfacePool::Lease::take()
{
    // Reserving first means the push below cannot throw after a surface is marked, so no marked
    // surface goes unrecorded.
    taken_.reserve(taken_.size() + 1);
    mfxFrameSurface1* surface = pool_.take();
    if (surface != nullptr)
        taken_.push_back(surface);
    return surface;
}

void SurfacePool::allocate(const mfxFrameInfo& info, mfxU16 width, mfxU16 height, int bitsPerPixel,
                           std::size_t count)
{
    const std::size_t alignedWidth = alignedTo32(width);
    const std::size_t alignedHeight = alignedTo32(height);
    // Bytes per row: 1920 pixels at 12 bits give 1920 * 12 / 8 = 2880.
    const std::size_t pitch = alignedWidth * static_cast<std::size_t>(bitsPerPixel) / 8;
    const std::size_t surfaceBytes = pitch * alignedHeight;
    // A whole number of alignment units, as aligned_alloc wants; every surface then starts
    // on a 64-byte boundary too, since its size is a multiple of 32 rows of 32-pixel rows.
    const std::size_t total = (surfaceBytes * count + surfaceAlignment - 1) / surfaceAlignment * surfaceAlignment;
    std::unique_ptr<std::uint8_t, FreeMemory> memory;
    if (total > 0) {
        memory.reset(static_cast<std::uint8_t*>(std::aligned_alloc(surfaceAlignment, total)));
        if (!memory)
            throw std::bad_alloc();
    }
    std::vector<Slot> slots(count);
    for (std::size_t i = 0; i < count; ++i) {
        mfxFrameSurface1& surface = slots[i].surface;
        surface.Info = info;
        setSurfacePlanes(surface.Data, info.FourCC, memory.get() + i * surfaceBytes, static_cast<mfxU32>(pitch));
    }
    // Built in locals and moved into the members only at the end, so a failed allocation leaves
    // the pool as it was.
    memory_ = std::move(memory);
    slots_ = std::move(slots);
}

mfxFrameSurface1* SurfacePool::take()
{
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) {
        // A slot is free only when no lease marks it and the runtime's lock count is zero.
        if (!slot.inUse && !lockedByRuntime(slot.surface)) {
            slot.inUse = true;
            return &slot.surface;
        }
    }
    return nullptr;
}

void SurfacePool::release(mfxFrameSurface1* surface)
{
    std::lock_guard lock(mutex_);
    // An address outside the pool matches no slot and changes nothing.
    for (Slot& slot : slots_)
        if (&slot.surface == surface)
            slot.inUse = false;
}

} // namespace kx::media
