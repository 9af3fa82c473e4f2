// The one kind of device script the simulator runs: a bytes literal sent in an endless
// loop on one output, with a sleep between sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daisim {

struct ProbeScript {
    std::vector<std::uint8_t> bytes;
    std::string output;
    std::chrono::nanoseconds sleep{0};
};

// The script's plan, or nullopt when the text is not of that kind.
std::optional<ProbeScript> parseProbeScript(const std::string& text);

} // namespace daisim
