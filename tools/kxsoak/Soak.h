// The soak run: the host with the external loaded, one simulated camera and one box per
// driver, the main loop at 30 Hz and the scheduler thread beside it, the watchdog, the
// resident-memory samples, and the report at the end.
#pragma once

#include "tools/kxsoak/Options.h"

#include <ostream>

namespace kxsoak {

// Runs the soak; the process's exit status: 0 when every check held, 1 when one failed.
// A hang ends the process from the watchdog with status 3.
int runSoak(const Options& options, std::ostream& out);

} // namespace kxsoak
