/*
 * Keeps the process-wide wait factor in an atomic that starts at 1, so any thread can read or set
 * it without a lock.
 */
#include "TimeScale.hpp"

#include <atomic>
#include <stdexcept>

namespace daisim {
namespace {
std::atomic<double> factor{1.0};
}

double timeScale() { return factor.load(); }

void setTimeScale(double scale)
{
    // The test is written as !(scale > 0), so NaN is refused as well as zero and negative values.
    if (!(scale > 0))
        throw std::invalid_argument("The time scale must be above 0");
    factor.store(scale);
}

} // namespace daisim
