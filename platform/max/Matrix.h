// The built-in "jit_matrix": an info and a data pointer. A matrix whose info carries the
// by-reference flags (0x8004) only points at memory it is given and never owns any.
#pragma once

#include "platform/max/Events.h"
#include "platform/max/Objects.h"
#include "platform/max/Recorder.h"

#include <mutex>
#include <optional>
#include <vector>

namespace kxhost {

struct MatrixCalls {
    long data = 0;
    long setinfo = 0;
    long lock = 0;
};

struct MatrixState final : NativeState {
    mutable std::mutex mutex;
    t_jit_matrix_info info{};
    void* data = nullptr;
    std::vector<std::byte> owned; // pixel memory of a matrix that is not by reference
    long lockState = 0;
    MatrixCalls calls;

    bool byReference() const;
};

MatrixState* matrixState(const void* x);

// The matrix registered under name in "jitter", as it is now.
MatrixSnapshot snapshotMatrix(t_symbol* name, MatrixCopy mode);

} // namespace kxhost
