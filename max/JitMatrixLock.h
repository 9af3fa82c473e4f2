// Holds a Jitter matrix locked for one scope and gives back the lock state it found, also
// when the scope ends by an exception.
#pragma once

#include "platform/max/JitterApi.h"

#include <cstdint>

namespace kx::max {

class JitMatrixLock {
public:
    explicit JitMatrixLock(void* matrix) noexcept
        : matrix_(matrix), previous_(reinterpret_cast<std::intptr_t>(jit_object_method(matrix, _jit_sym_lock, 1)))
    {
    }
    ~JitMatrixLock() { jit_object_method(matrix_, _jit_sym_lock, previous_); }
    JitMatrixLock(const JitMatrixLock&) = delete;
    JitMatrixLock& operator=(const JitMatrixLock&) = delete;

private:
    void* matrix_;
    std::intptr_t previous_;
};

} // namespace kx::max
