/*
 * Maps element types between the image library and Jitter, and builds the matrix info that shows
 * an image's memory in place.
 */
#include "max/MatrixTypes.h"

#include "max/Symbols.h"

#include <cstring>

namespace kx::max {

int openCvType(t_symbol* type, long planes)
{
    const int channels = static_cast<int>(planes);
    if (type == _jit_sym_char)
        return CV_8UC(channels);
    if (type == _jit_sym_long)
        return CV_32SC(channels);
    if (type == _jit_sym_float32)
        return CV_32FC(channels);
    if (type == _jit_sym_float64)
        return CV_64FC(channels);
    // This fallback ignores planes: an unknown type with 3 planes still gives one channel.
    return CV_8UC1;
}

t_symbol* jitterType(int depth)
{
    switch (depth) {
    case CV_8U: return _jit_sym_char;
    case CV_32S: return _jit_sym_long;
    case CV_32F: return _jit_sym_float32;
    case CV_64F: return _jit_sym_float64;
    default: return symbols::empty;
    }
}

long jitterElementSize(t_symbol* type)
{
    if (type == _jit_sym_char)
        return 1;
    if (type == _jit_sym_long || type == symbols::int32 || type == _jit_sym_float32 || type == symbols::float_)
        return 4;
    if (type == _jit_sym_float64 || type == symbols::atom_long || type == _jit_sym_symbol ||
        type == _jit_sym_object || type == symbols::pointer)
        return 8;
    if (type == _jit_sym_atom)
        return 16;
    return 0;
}

t_jit_matrix_info viewInfo(const cv::Mat& view)
{
    t_jit_matrix_info info;
    // Zeroed first, so dimensions and strides past the two set below are 0.
    std::memset(&info, 0, sizeof info);
    const int channels = view.channels();
    const bool pairs = channels == 2;
    // Rows times the row step, so padding at row ends counts. An unpadded 640 by 480 two-channel
    // 8-bit view gives dims 320 and 480, strides 4 and 1280, four planes and a size of 614400.
    info.size = static_cast<long>(view.rows * view.step[0]);
    info.type = jitterType(view.depth());
    info.flags = matrixByReference;
    info.dimcount = 2;
    info.dim[0] = pairs ? view.cols / 2 : view.cols;
    info.dim[1] = view.rows;
    info.dimstride[0] = static_cast<long>(view.elemSize() * (pairs ? 2 : 1));
    info.dimstride[1] = static_cast<long>(view.step[0]);
    info.planecount = pairs ? 4 : channels;
    return info;
}

} // namespace kx::max
