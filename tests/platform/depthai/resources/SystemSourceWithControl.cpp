// A system source that reaches for the simulator's control interface. It must not build:
// the control headers' folder is given only to tests, tools and benchmarks.
#include "daisim/daisim.hpp"
