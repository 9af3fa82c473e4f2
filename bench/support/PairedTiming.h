// Two pieces of work timed in turns within one case, so that both see the same machine:
// each iteration runs one of each, in alternating order, and the case reports their mean
// times and the ratio of those as counters (ours_us, reference_us, ratio). Where a machine
// is busy with other work its load moves both alike, and their ratio holds.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace kx::bench {

template <class Ours, class Reference>
void timePair(benchmark::State& state, Ours&& ours, Reference&& reference)
{
    using Clock = std::chrono::steady_clock;
    const auto timed = [](auto& work) {
        const auto start = Clock::now();
        work();
        return Clock::now() - start;
    };
    Clock::duration oursTime{};
    Clock::duration referenceTime{};
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            oursTime += timed(ours);
            referenceTime += timed(reference);
        } else {
            referenceTime += timed(reference);
            oursTime += timed(ours);
        }
        oursFirst = !oursFirst;
    }
    const auto micros = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["ours_us"] = micros(oursTime);
    state.counters["reference_us"] = micros(referenceTime);
    state.counters["ratio"] = micros(oursTime) / micros(referenceTime);
}

} // namespace kx::bench
