// What a soak run is asked to do, from its command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kxsoak {

struct Options {
    std::chrono::seconds duration{10 * 60};
    int boxes = 3;
    std::uint64_t seed = 0;
    std::string external;
    // No bang, open, close or attribute set may take longer. The soak's own runs keep this
    // tight; a check that shares a loaded machine gives a bound it never reaches.
    std::chrono::milliseconds hangLimit{2000};
    // After close and open, once its camera is back, a box sends matrices again within this.
    std::chrono::seconds streamDeadline{20};
    // Resident memory may grow by at most this much after the warm-up (see MemoryWatch). The
    // warm-up is a fifth of the run, at least `warmUpAtLeast` and at most `warmUpAtMost`; a
    // run shorter than twice the shortest warm-up does not check memory.
    std::size_t residentBoundMiB = 128;
    std::chrono::seconds warmUpAtLeast{30};
    std::chrono::seconds warmUpAtMost{120};
    // Print each box's actions as they happen.
    bool trace = false;
    // On a hang, print every thread's stack (through gdb).
    bool stacks = false;

    std::chrono::seconds warmUp() const;
    bool checksMemory() const { return duration >= 2 * warmUpAtLeast; }
};

std::string usage();

// The options, or nothing after writing what was wrong to `err`. Without --seed the seed is
// drawn from the system's random device.
std::optional<Options> parseOptions(int argc, char** argv, const std::string& defaultExternal, std::ostream& err);

} // namespace kxsoak
