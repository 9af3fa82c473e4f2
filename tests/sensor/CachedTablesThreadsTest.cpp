// Pipeline workers read the point-cloud table while the Max thread rebuilds and resets it:
// every reader sees a table and a translation of the same update. Run under ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "sensor/CachedTables.h"

namespace {

using kx::Sensor::AlignData;
using kx::Sensor::CachedTables;

// Update k has a table of (k / 64 + 1) x (k % 64 + 1) pixels and the translation (k, -k, 2k).
// The readers compare the two and leave the pixels alone: the image library counts the
// table's references in code the sanitizer cannot see, so a reader's pixel read and another
// reader's release of the last reference would look unordered to it. For the same reason one
// reader, not two, keeps copies of the table.
cv::Size tableSize(int k) { return {k % 64 + 1, k / 64 + 1}; }

kx::Sensor::Calibration camera(int k)
{
    kx::Sensor::Calibration calibration;
    calibration.depth.intrinsics = Eigen::Matrix3f::Identity();
    calibration.depth.width = tableSize(k).width;
    calibration.depth.height = tableSize(k).height;
    return calibration;
}

Eigen::Affine3f pose(int k)
{
    Eigen::Affine3f t = Eigen::Affine3f::Identity();
    t.translation() << static_cast<float>(k), static_cast<float>(-k), static_cast<float>(2 * k);
    return t;
}

// The update the translation names, or 0 when the table is of another one.
int sameUpdate(const cv::UMat& lut, const Eigen::Vector3f& translation)
{
    const int k = static_cast<int>(translation.x());
    const bool whole = translation == Eigen::Vector3f(k, -k, 2 * k) && lut.size() == tableSize(k);
    return whole ? k : 0;
}

struct Observed {
    std::atomic<int> updates{0}; // changes of update seen
    std::atomic<int> mixed{0};   // a table and a translation of different updates
};

TEST(CachedTablesThreads, ReadersNeverSeeATableWithAnotherUpdatesTranslation)
{
    // The image library's workers synchronise in code the sanitizer cannot see; the lock is
    // what is checked here.
    cv::setNumThreads(1);
    constexpr int readers = 4;
    constexpr int wanted = 50;
    CachedTables cache;
    std::atomic<bool> stop{false};
    std::vector<Observed> observed(readers);

    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            int last = 0;
            while (!stop) {
                // One reader copies the pair out, as a pipeline stage does before it uses it;
                // the others look at it under the shared lock.
                int k = 0;
                if (r == 0) {
                    const auto tables = cache.pointCloud();
                    if (tables.lut.empty())
                        continue;
                    k = sameUpdate(tables.lut, tables.translation);
                } else {
                    k = cache.read([](const CachedTables::Tables& tables) {
                        return tables.pointCloudLut.empty() ? -1
                                                            : sameUpdate(tables.pointCloudLut, tables.pointCloudTranslation);
                    });
                    if (k < 0)
                        continue;
                }
                if (k == 0)
                    ++observed[r].mixed;
                else if (k != last)
                    ++observed[r].updates;
                last = k;
            }
        });
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto everyoneSawEnough = [&] {
        return std::all_of(observed.begin(), observed.end(), [](const Observed& o) { return o.updates >= wanted; });
    };
    int k = 0;
    while (!everyoneSawEnough() && std::chrono::steady_clock::now() < deadline) {
        ++k;
        cache.updatePointCloudLUT(true, camera(k), AlignData::depth, pose(k));
        if (k % 7 == 0)
            cache.resetCachedTables(); // the table goes, the translation stays
    }
    stop = true;
    for (auto& thread : threads)
        thread.join();

    for (int r = 0; r < readers; ++r) {
        EXPECT_EQ(observed[r].mixed, 0) << "reader " << r;
        EXPECT_GE(observed[r].updates, wanted) << "reader " << r << " after " << k << " updates";
    }
}

} // namespace
