// The Jitter matrix vocabulary as the system uses it: element types between the image
// library and Jitter, the info of a matrix that shows an image, and the results of matrix
// methods called by name.
#pragma once

#include "platform/max/JitterApi.h"

#include <opencv2/core.hpp>

#include <cstdint>

namespace kx::max {

// A matrix given these flags only points at memory it is handed and never owns any.
inline constexpr long matrixByReference = JIT_MATRIX_DATA_REFERENCE | JIT_MATRIX_DATA_FLAGS_USE;
static_assert(matrixByReference == 0x8004);

// The image element type of a Jitter type with `planes` planes: "char", "long", "float32"
// and "float64" with that many channels; any other type one 8-bit channel.
int openCvType(t_symbol* type, long planes);

// The Jitter type of an image depth: "char", "long", "float32", "float64"; the empty symbol
// for a depth Jitter has no type for.
t_symbol* jitterType(int depth);

// Bytes of one element of a Jitter type; 0 for a type it does not know.
long jitterElementSize(t_symbol* type);

// The two-dimensional by-reference info of a matrix that shows `view` in place. Two
// channels (UYVY) become four planes of half the width, each cell holding two pixels.
t_jit_matrix_info viewInfo(const cv::Mat& view);

// Matrix methods called by name answer their error code in place of a pointer.
inline t_jit_err methodResult(void* answer) noexcept
{
    return static_cast<t_jit_err>(reinterpret_cast<std::intptr_t>(answer));
}

} // namespace kx::max
