// The processor's identity and feature words, read once with cpuid.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx::utility {

class CpuInfo {
public:
    using Registers = std::array<std::uint32_t, 4>; // EAX, EBX, ECX, EDX
    using Cpuid = std::function<Registers(std::uint32_t leaf, std::uint32_t subleaf)>;

    // Reads every standard and extended leaf through `cpuid` (the processor's own by default).
    explicit CpuInfo(const Cpuid& cpuid = processorCpuid);

    static Registers processorCpuid(std::uint32_t leaf, std::uint32_t subleaf);

    std::int32_t highestLeaf = 0;
    std::int32_t highestExtendedLeaf = 0;
    std::string vendor;
    std::string brand;
    bool isIntel = false;
    bool isAmd = false;
    std::uint32_t leaf1Ecx = 0;
    std::uint32_t leaf1Edx = 0;
    std::uint32_t leaf7Ebx = 0;
    std::uint32_t leaf7Ecx = 0;
    std::uint32_t extLeaf1Ecx = 0;
    std::uint32_t extLeaf1Edx = 0;
    std::vector<Registers> leaves;
    std::vector<Registers> extendedLeaves;
};

// The process's processor, read at load.
const CpuInfo& cpuInfo();

} // namespace kx::utility
