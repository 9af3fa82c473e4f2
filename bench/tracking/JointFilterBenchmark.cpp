// Smoothing all 30 joints of one skeleton for one frame, as every tracked person costs per frame.
#include <benchmark/benchmark.h>

#include "tracking/HoltDoubleExpFilterJoints.h"

#include <array>
#include <cmath>

namespace {

void BM_SmoothSkeleton(benchmark::State& state)
{
    kx::Sensor::HoltDoubleExpFilterJoints filter(kx::Sensor::smoothingDefaults);
    std::array<kx::Sensor::joint_t, kx::Sensor::jointCount> joints{};
    float phase = 0.0f;
    for (auto _ : state) {
        // Joints swaying by a few centimetres: moves inside and beyond the jitter radius.
        phase += 0.1f;
        for (std::size_t j = 0; j < joints.size(); ++j) {
            kx::Sensor::joint_t& joint = joints[j];
            joint.x = 100.0f * static_cast<float>(j) + 60.0f * std::sin(phase);
            joint.y = 500.0f + 30.0f * std::cos(phase * 1.3f);
            joint.z = 2000.0f;
            joint.confidence = 0.8f;
            filter.update(joint, j, filter.parameters());
        }
        benchmark::DoNotOptimize(joints);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(joints.size()));
}
BENCHMARK(BM_SmoothSkeleton);

} // namespace
