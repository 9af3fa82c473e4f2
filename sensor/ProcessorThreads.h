// How many threads the host's processors run at once, fixed when the module loads.
#pragma once

namespace kx::Sensor {

// The smaller of the hardware concurrency and the online processor count, at least 1;
// the stripe count of the driver's parallel table computations.
int processorThreadCount();

} // namespace kx::Sensor
