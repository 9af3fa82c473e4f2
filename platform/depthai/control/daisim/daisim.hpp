// Control of the simulated cameras behind the dai:: library, for tests, tools and benchmarks.
// The system's own code never includes this header.
#pragma once

#include "daisim/DeviceHandle.hpp"
#include "daisim/DeviceSpec.hpp"
#include "daisim/Faults.hpp"
#include "daisim/Registry.hpp"
