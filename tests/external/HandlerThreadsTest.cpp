// Settings the Max thread changes while the pipeline's workers read them: @smoothing with the
// body-tracking model's filter-reset flag, the unit factors, the output types, the player
// filter and the joint confidence. Run under ThreadSanitizer, which sees any access that is
// neither atomic nor ordered.
#include "OwnClassHost.h"

#include <array>
#include <atomic>
#include <string>
#include <thread>

namespace {

class HandlerThreads : public kx::test::OwnClassHost {};

using Smoothing = std::array<float, 5>;

// The body-tracking model's side: each time it finds the flag clear it sets it and renews
// its filters from the values.
Smoothing renewedFilters(MaxDepthSensor::Settings& settings, Smoothing last)
{
    if (settings.tracking.filterReset.exchange(1, std::memory_order_acq_rel) != 0)
        return last;
    Smoothing read{};
    for (std::size_t i = 0; i < read.size(); ++i)
        read[i] = settings.tracking.smoothing[i].load(std::memory_order_relaxed);
    return read;
}

TEST_F(HandlerThreads, WorkersReadWhatTheMaxThreadChanges)
{
    auto box = hostPtr->newBox("kx.oriel gldepth");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);

    std::atomic<bool> done{false};
    std::atomic<long> passes{0};
    Smoothing renewed{};
    std::thread worker([&] {
        float sink = 0;
        while (!done.load()) {
            renewed = renewedFilters(s.settings, renewed);
            sink += s.mmToUnits.load() + s.unitsToMm.load() + s.unitsToMeters.load() + s.posConfidence.load() +
                    s.settings.pipeline.irGammaInverse.load() +
                    static_cast<float>(s.settings.tracking.onlyPlayers.load());
            for (const auto& type : s.outputTypes)
                sink += static_cast<float>(type.load());
            sink += s.depthType.load() == s.colorType.load() || s.irType.load() == nullptr ? 1.0f : 0.0f;
            ++passes;
        }
        renewed = renewedFilters(s.settings, renewed);
        EXPECT_FALSE(sink < 0);
    });

    const std::array<const char*, 3> types{"float32", "float64", "long"};
    for (int i = 0; i < 200; ++i) {
        const std::string v = std::to_string(i % 10 / 10.0);
        ASSERT_EQ(box.setText("smoothing", v + " " + v + " " + v + " " + v + " " + v), 0);
        ASSERT_EQ(box.setText("distmeter", std::to_string(i % 2)), 0);
        ASSERT_EQ(box.setText("type", types[static_cast<std::size_t>(i) % types.size()]), 0);
        ASSERT_EQ(box.setText("onlyplayers", std::to_string(i % 16)), 0);
        ASSERT_EQ(box.setText("posconfidence", v), 0);
        ASSERT_EQ(box.setText("irgamma", std::to_string(1 + i % 3)), 0);
    }
    ASSERT_EQ(box.setText("smoothing", "0.25 0.5 0.75 1 2"), 0);
    done.store(true);
    worker.join();
    EXPECT_GT(passes.load(), 0);
    // The last change reaches the filters whole.
    EXPECT_EQ(renewed, (Smoothing{0.25f, 0.5f, 0.75f, 1.0f, 2.0f}));
}

} // namespace
