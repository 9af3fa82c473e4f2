// Eigen matrices compared element by element within a tolerance, printed when they differ.
#pragma once

#include <gmock/gmock.h>

#include <Eigen/Core>

namespace kx::test {

MATCHER_P2(IsNear, expected, tolerance, "is within " + ::testing::PrintToString(tolerance) + " of the expected matrix")
{
    *result_listener << "\n" << arg << "\nexpected\n" << expected;
    return arg.rows() == expected.rows() && arg.cols() == expected.cols() &&
           (arg - expected).cwiseAbs().maxCoeff() <= tolerance;
}

} // namespace kx::test
