// One matrix output of a box: a Jitter matrix registered under a unique name that points at
// the pixels of the frame being shown, so no pixel is copied. The record holds the frame,
// and the host view of its pixels, for as long as the matrix shows them.
#pragma once

#include "max/JitMatrixLock.h"
#include "max/MatrixTypes.h"
#include "max/Symbols.h"
#include "platform/max/JitterApi.h"

#include <opencv2/core.hpp>

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

namespace kx::max {

// M is the frame type: a value with an `image` (cv::UMat) whose copies share pixels.
template <class M>
class JitMatrix {
public:
    struct t_object_deleter {
        void operator()(t_object* matrix) const noexcept { object_free(matrix); }
    };

    // A matrix of the info's size, type and planes, showing memory of its own until the
    // first frame is attached. The info is rewritten to what the matrix was given.
    explicit JitMatrix(t_jit_matrix_info& info);

    JitMatrix(JitMatrix&&) noexcept = default;
    // Lets go of the old matrix, then its view, then its frame.
    JitMatrix& operator=(JitMatrix&& other) noexcept;
    JitMatrix(const JitMatrix&) = delete;
    JitMatrix& operator=(const JitMatrix&) = delete;
    ~JitMatrix() = default;

    // Points the matrix at the frame's pixels, reshaped to them, and takes the frame. An
    // empty frame, or one whose pixels are already shown, changes nothing. When the host
    // refuses the reshape or the pointer the matrix keeps showing the frame it had, which
    // stays held, and the error is thrown.
    void attach(M frame);

    t_symbol* name() const noexcept { return name_; }
    t_object* matrix() const noexcept { return matrix_.get(); }
    const cv::Mat& mat() const noexcept { return mat_; }
    const M& frame() const noexcept { return frame_; }

private:
    bool shows(const cv::UMat& image) const noexcept;
    // Best effort after a refusal: the matrix must not describe memory it does not point at.
    void restoreInfo() noexcept { jit_object_method(matrix_.get(), _jit_sym_setinfo_ex, &info_); }

    // Declared so that the matrix goes first and the frame, which owns the pixels the view
    // and the matrix point at, goes last: an image may not go while a view of it lives.
    M frame_{};
    cv::Mat mat_;
    t_jit_matrix_info info_{};
    t_symbol* name_ = nullptr;
    std::shared_ptr<t_object> matrix_;
};

template <class M>
JitMatrix<M>::JitMatrix(t_jit_matrix_info& info)
    : mat_(static_cast<int>(info.dim[1]), static_cast<int>(info.dim[0]), openCvType(info.type, info.planecount))
{
    info.dimstride[0] = static_cast<long>(mat_.elemSize());
    info.dimstride[1] = static_cast<long>(mat_.step[0]);
    info.size = static_cast<long>(mat_.rows * mat_.step[0]);
    info.flags |= matrixByReference;
    info_ = info;

    std::unique_ptr<t_object, t_object_deleter> made(static_cast<t_object*>(jit_object_new(_jit_sym_jit_matrix, &info)));
    if (!made)
        throw std::bad_alloc();
    if (methodResult(jit_object_method(made.get(), _jit_sym_data, mat_.data)) != JIT_ERR_NONE)
        throw std::system_error(EFAULT, std::generic_category(), "jitter matrix failed to attach memory");
    name_ = symbol_unique();
    auto* registered = static_cast<t_object*>(object_register(symbols::jitter, name_, made.get()));
    if (!registered)
        throw std::system_error(ENOENT, std::generic_category(), "jitter matrix failed to register name");
    // From here the host decides the fate of the object it was given; the record holds the
    // one registered under the name.
    made.release();
    matrix_ = std::shared_ptr<t_object>(registered, t_object_deleter{});
}

template <class M>
JitMatrix<M>& JitMatrix<M>::operator=(JitMatrix&& other) noexcept
{
    if (this != &other) {
        matrix_ = std::move(other.matrix_);
        mat_ = std::move(other.mat_);
        frame_ = std::move(other.frame_);
        info_ = other.info_;
        name_ = std::exchange(other.name_, nullptr);
    }
    return *this;
}

template <class M>
bool JitMatrix<M>::shows(const cv::UMat& image) const noexcept
{
    const cv::UMat& held = frame_.image;
    return image.u != nullptr && image.u == held.u && image.offset == held.offset && image.size == held.size &&
           image.type() == held.type() && image.step[0] == held.step[0];
}

template <class M>
void JitMatrix<M>::attach(M frame)
{
    if (frame.image.empty() || shows(frame.image))
        return;
    JitMatrixLock lock(matrix_.get());
    cv::Mat view = frame.image.getMat(cv::ACCESS_READ);
    t_jit_matrix_info info = viewInfo(view);
    if (methodResult(jit_object_method(matrix_.get(), _jit_sym_setinfo_ex, &info)) != JIT_ERR_NONE) {
        restoreInfo();
        throw std::system_error(EINVAL, std::generic_category(), "jitter matrix reshape failed");
    }
    if (methodResult(jit_object_method(matrix_.get(), _jit_sym_data, view.data)) != JIT_ERR_NONE) {
        restoreInfo();
        throw std::system_error(EFAULT, std::generic_category(), "jitter matrix failed to attach memory");
    }
    // The old view goes before the old frame that owns its memory.
    mat_ = std::move(view);
    frame_ = std::move(frame);
    info_ = info;
}

} // namespace kx::max
