// The extra matrix inputs of a box: for every input after the first, a proxy inlet and a
// by-reference Jitter matrix over zeroed, 64-byte-aligned memory of the wrapper's own.
#pragma once

#include "platform/max/JitterApi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kx::max {

struct MatrixInputs {
    // The adornment's input count.
    std::int64_t count = 0;
    // Declared before the matrices, so that no matrix outlives the memory it points at.
    std::vector<std::shared_ptr<std::byte>> buffers;
    std::vector<std::shared_ptr<t_object>> matrices;
};

// Strides and size of `info` with every dimension's bytes rounded up to a multiple of 64;
// a plane count outside 1 to 32 leaves the info as it is.
void alignInfo(t_jit_matrix_info& info) noexcept;

// Makes inputs `count` down to 2 of the box's adornment `mop`; the first input needs
// nothing. Returns the Jitter error of the first step that fails.
t_jit_err setupMatrixInputs(t_object* box, void* mop, MatrixInputs& inputs);

} // namespace kx::max
