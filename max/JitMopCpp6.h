// The matrix-operator part of a wrapped class: one matrix output record per matrix outlet
// of the box, made when the object is made and rebuilt when the output attributes change.
// The wrapped class derives from MaxCppBase<T> first and from this second.
#pragma once

#include "max/JitMatrix.h"
#include "platform/max/JitterApi.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace kx::max {

template <class T, class M>
class JitMopCpp6 {
public:
    using t_jit_matrix = JitMatrix<M>;
    // Called per rebuilt output with its index, the caller's info and the new view's data.
    using OutputCallback = std::function<void(std::size_t index, const t_jit_matrix_info& info, void* data)>;

    // Makes the matrix outlets and one record per output of the box's adornment, from the
    // last output to the first, so that records and outlets end up in output order. Returns
    // the Jitter error of the first step that fails; never throws.
    t_jit_err setupOutputs() noexcept;

    // Rebuilds every output from its info, in order. A count other than the number of matrix
    // outlets changes nothing ('OBND'); a host refusal leaves the outputs before it rebuilt
    // and those after it untouched; an exception of a record's construction passes on.
    t_jit_err updateOutputs(const std::vector<t_jit_matrix_info>& infos, const OutputCallback& callback = {});

    // The records in output order.
    std::vector<t_jit_matrix>& outputs() noexcept { return outputs_; }
    const std::vector<t_jit_matrix>& outputs() const noexcept { return outputs_; }

protected:
    JitMopCpp6() = default;
    ~JitMopCpp6() = default;
    JitMopCpp6(const JitMopCpp6&) = delete;
    JitMopCpp6& operator=(const JitMopCpp6&) = delete;

private:
    T& wrapped() noexcept { return static_cast<T&>(*this); }
    // Shows the record's matrix on the mop output and lets the box hear it.
    static bool connect(t_object* box, void* output, const t_jit_matrix& record);

    std::vector<t_jit_matrix> outputs_;
};

template <class T, class M>
bool JitMopCpp6<T, M>::connect(t_object* box, void* output, const t_jit_matrix& record)
{
    return object_attr_setsym(output, _jit_sym_matrixname, record.name()) == MAX_ERR_NONE &&
           object_attr_setobj(output, _jit_sym_matrix, record.matrix()) == MAX_ERR_NONE &&
           jit_object_attach(record.name(), box) != nullptr;
}

template <class T, class M>
t_jit_err JitMopCpp6<T, M>::setupOutputs() noexcept
{
    try {
        T& self = wrapped();
        t_object* box = self.boxObject();
        void* mop = self.mopAdornment;
        if (mop == nullptr)
            return JIT_ERR_INVALID_OBJECT;
        for (t_atom_long n = object_attr_getlong(mop, _jit_sym_outputcount); n >= 1; --n) {
            if (max_jit_mop_matrixout_new(box, static_cast<long>(n - 1)) != JIT_ERR_NONE ||
                jit_mop_output_nolink(mop, static_cast<long>(n)) != JIT_ERR_NONE)
                return JIT_ERR_INVALID_OBJECT;
            void* output = jit_object_method(mop, _jit_sym_getoutput, n);
            if (output == nullptr)
                return JIT_ERR_INVALID_OBJECT;
            t_jit_matrix_info info;
            if (jit_matrix_info_default(&info) != JIT_ERR_NONE ||
                max_jit_mop_restrict_info(box, static_cast<t_object*>(output), &info) != JIT_ERR_NONE)
                return JIT_ERR_GENERIC;
            try {
                outputs_.insert(outputs_.begin(), t_jit_matrix(info));
            } catch (...) {
                return JIT_ERR_MATRIX_UNKNOWN;
            }
            if (!connect(box, output, outputs_.front()))
                return JIT_ERR_GENERIC;
            self.matrixOutlets.insert(self.matrixOutlets.begin(), max_jit_mop_io_getoutlet(output));
        }
        return JIT_ERR_NONE;
    } catch (...) {
        return JIT_ERR_MATRIX_UNKNOWN;
    }
}

template <class T, class M>
t_jit_err JitMopCpp6<T, M>::updateOutputs(const std::vector<t_jit_matrix_info>& infos, const OutputCallback& callback)
{
    T& self = wrapped();
    if (infos.size() != self.matrixOutlets.size() || infos.size() != outputs_.size())
        return JIT_ERR_OUT_OF_BOUNDS;
    t_object* box = self.boxObject();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        void* output = jit_object_method(self.mopAdornment, _jit_sym_getoutput, static_cast<t_atom_long>(i + 1));
        if (output == nullptr)
            return JIT_ERR_INVALID_OBJECT;
        if (jit_object_detach(outputs_[i].name(), box) != JIT_ERR_NONE)
            return JIT_ERR_GENERIC;
        t_jit_matrix_info info = infos[i];
        outputs_[i] = t_jit_matrix(info);
        if (!connect(box, output, outputs_[i]))
            return JIT_ERR_GENERIC;
        if (callback)
            callback(i, infos[i], outputs_[i].mat().data);
    }
    return JIT_ERR_NONE;
}

} // namespace kx::max
