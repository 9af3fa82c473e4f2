/*
 * Copies the device library's row-of-rows matrices into fixed-size Eigen matrices, checking the
 * shape first so that a short or ragged input throws rather than being indexed past its end.
 */
#include "sensor/CalibrationMatrix.h"

#include <stdexcept>

namespace kx::Sensor {
namespace {

template <int N>
Eigen::Matrix<float, N, N> toMatrix(const MatrixRows& rows)
{
    const auto fits = [&rows] {
        // The row count and the length of every row must both equal N, so a 4x3 or ragged input
        // fails here.
        if (rows.size() != N)
            return false;
        for (const auto& row : rows)
            if (row.size() != N)
                return false;
        return true;
    };
    if (!fits())
        throw std::invalid_argument("Input size does not match the specified matrix dimensions");
    Eigen::Matrix<float, N, N> m;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            m(r, c) = rows[r][c];
    return m;
}

} // namespace

Eigen::Matrix3f toMatrix3(const MatrixRows& rows) { return toMatrix<3>(rows); }

Eigen::Matrix4f toMatrix4(const MatrixRows& rows) { return toMatrix<4>(rows); }

} // namespace kx::Sensor
