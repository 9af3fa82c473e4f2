/*
 * Builds the extra matrix inputs of a matrix-operator box, each a registered by-reference matrix
 * over a zeroed buffer held here. It also lays out matrix strides so that every row starts on a
 * 64-byte boundary. Inputs are made from the last down to the second, and each new entry is put at
 * the front, so buffers and matrices end up in input order with the second input at index 0.
 */
#include "max/MatrixInputs.h"

#include "max/MatrixTypes.h"
#include "max/Symbols.h"

#include <cstdlib>
#include <cstring>

namespace kx::max {
namespace {

constexpr long alignment = 64;

long roundUp(long bytes)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

// Zeroed memory on a 64-byte boundary; null when it cannot be had.
std::shared_ptr<std::byte> zeroedBuffer(long bytes)
{
    // At least one byte, rounded up to a multiple of the alignment as aligned_alloc asks: 0 bytes
    // give 64 and 100 bytes give 128.
    const auto size = static_cast<std::size_t>(roundUp(bytes > 0 ? bytes : 1));
    std::shared_ptr<std::byte> buffer(static_cast<std::byte*>(std::aligned_alloc(alignment, size)),
                                      [](std::byte* p) { std::free(p); });
    if (buffer)
        std::memset(buffer.get(), 0, size);
    return buffer;
}

struct MatrixFree {
    void operator()(t_object* matrix) const noexcept { object_free(matrix); }
};

} // namespace

void alignInfo(t_jit_matrix_info& info) noexcept
{
    if (info.planecount < 1 || info.planecount > JIT_MATRIX_MAX_PLANECOUNT)
        return;
    long running = info.planecount * jitterElementSize(info.type);
    for (long i = 0; i < info.dimcount && i < JIT_MATRIX_MAX_DIMCOUNT; ++i) {
        info.dimstride[i] = running;
        // Each dimension's bytes are rounded after multiplying. For example, 4 char planes by 100
        // columns give a row stride of 448 rather than 400, and 50 such rows give a size of 22400.
        running = roundUp(running * info.dim[i]);
    }
    info.size = running;
}

t_jit_err setupMatrixInputs(t_object* box, void* mop, MatrixInputs& inputs)
{
    if (mop == nullptr)
        return JIT_ERR_INVALID_OBJECT;
    inputs.count = object_attr_getlong(mop, _jit_sym_inputcount);
    for (t_atom_long n = inputs.count; n >= 2; --n) {
        if (max_jit_obex_proxy_new(box, static_cast<long>(n - 1)) != MAX_ERR_NONE ||
            jit_mop_input_nolink(mop, static_cast<long>(n)) != JIT_ERR_NONE)
            return JIT_ERR_INVALID_OBJECT;
        auto* input = static_cast<t_object*>(jit_object_method(mop, _jit_sym_getinput, n));
        if (input == nullptr)
            return JIT_ERR_INVALID_OBJECT;

        t_jit_matrix_info info;
        if (jit_matrix_info_default(&info) != JIT_ERR_NONE || max_jit_mop_restrict_info(box, input, &info) != JIT_ERR_NONE)
            return JIT_ERR_GENERIC;
        info.flags |= matrixByReference;
        alignInfo(info);
        std::unique_ptr<t_object, MatrixFree> matrix(static_cast<t_object*>(jit_object_new(_jit_sym_jit_matrix, &info)));
        if (!matrix)
            return JIT_ERR_MATRIX_UNKNOWN;
        auto buffer = zeroedBuffer(info.size);
        if (!buffer)
            return JIT_ERR_OUT_OF_MEM;
        // Stored before the matrix is pointed at it, so the list holds the memory whichever later
        // step fails.
        inputs.buffers.insert(inputs.buffers.begin(), buffer);
        if (methodResult(jit_object_method(matrix.get(), _jit_sym_data, buffer.get())) != JIT_ERR_NONE)
            return JIT_ERR_INVALID_PTR;

        t_symbol* name = symbol_unique();
        auto* registered = static_cast<t_object*>(object_register(symbols::jitter, name, matrix.get()));
        if (registered == nullptr)
            return JIT_ERR_MATRIX_UNKNOWN;
        matrix.release(); // the host decides the fate of the object it was given
        // The matrix kept and attached is the one the registration answers, and it is freed
        // through MatrixFree when its last holder lets go.
        inputs.matrices.insert(inputs.matrices.begin(), std::shared_ptr<t_object>(registered, MatrixFree{}));
        if (object_attr_setsym(input, _jit_sym_matrixname, name) != MAX_ERR_NONE ||
            object_attr_setobj(input, _jit_sym_matrix, registered) != MAX_ERR_NONE ||
            jit_object_attach(name, box) == nullptr)
            return JIT_ERR_GENERIC;
    }
    return JIT_ERR_NONE;
}

} // namespace kx::max
