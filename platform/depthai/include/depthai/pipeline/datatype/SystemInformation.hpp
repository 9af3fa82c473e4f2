// A device's periodic report of its memory, processor load and temperatures.
#pragma once

#include <cstdint>

#include "depthai/pipeline/datatype/Buffer.hpp"

namespace dai {

struct MemoryInfo {
    std::int64_t remaining = 0;
    std::int64_t used = 0;
    std::int64_t total = 0;
};

// Load as a fraction 0..1.
struct CpuUsage {
    float average = 0;
    std::int32_t msTime = 0;
};

// Degrees Celsius.
struct ChipTemperature {
    float css = 0;
    float mss = 0;
    float upa = 0;
    float dss = 0;
    float average = 0;
};

class SystemInformation : public Buffer {
public:
    MemoryInfo ddrMemoryUsage;
    MemoryInfo cmxMemoryUsage;
    MemoryInfo leonCssMemoryUsage;
    MemoryInfo leonMssMemoryUsage;
    CpuUsage leonCssCpuUsage;
    CpuUsage leonMssCpuUsage;
    ChipTemperature chipTemperature;
};

} // namespace dai
