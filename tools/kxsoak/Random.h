// The soak's one source of chance: a seeded engine per box, so that a seed replays the same
// choices in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kxsoak {

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    // A whole number from `low` to `high`, both included.
    std::int64_t between(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
    }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(engine_); }
    std::size_t index(std::size_t size) { return static_cast<std::size_t>(between(0, static_cast<std::int64_t>(size) - 1)); }
    template <class T>
    const T& pick(const std::vector<T>& from)
    {
        return from[index(from.size())];
    }
    std::uint64_t next() { return engine_(); }

private:
    std::mt19937_64 engine_;
};

} // namespace kxsoak
