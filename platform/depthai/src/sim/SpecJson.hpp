// The simulator's configuration as JSON: {"timeScale", "devices": [...]}, each device in the
// form DeviceSpec.hpp and Faults.hpp describe. Every key is checked before anything
// changes: a misspelt key, a value of the wrong kind or outside its range is refused with
// the file, the key and the rule it breaks.
#pragma once

#include <vector>

#include "ConfigNode.hpp"
#include "daisim/DeviceSpec.hpp"
#include "daisim/Faults.hpp"

namespace daisim {

struct Config {
    double timeScale = 1.0;
    std::vector<DeviceSpec> devices;
};

Config readConfig(const ConfigNode& root);
// A device's "faults" and "scene" read alone, checked as in the whole configuration.
Faults readFaults(const ConfigNode& node);
nlohmann::json readScene(const ConfigNode& node);

} // namespace daisim
