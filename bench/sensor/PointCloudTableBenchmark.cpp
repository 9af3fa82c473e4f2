// Building the point-cloud ray table for a 1280x800 depth image, as a pose change does.
#include <benchmark/benchmark.h>

#include "sensor/PointCloudTable.h"

namespace {

void BM_BuildPointCloudTable(benchmark::State& state)
{
    kx::Sensor::CameraCalibration block;
    block.intrinsics << 800, 0, 641.25f, 0, 800, 398.5f, 0, 0, 1;
    block.width = 1280;
    block.height = 800;
    const Eigen::Matrix3f linear = Eigen::AngleAxisf(0.2f, Eigen::Vector3f::UnitX()).toRotationMatrix();
    for (auto _ : state) {
        cv::UMat table = kx::Sensor::buildPointCloudTable(block, linear);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * block.width * block.height);
}
BENCHMARK(BM_BuildPointCloudTable)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
