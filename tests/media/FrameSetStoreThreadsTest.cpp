// The device store is filled on the camera library's callback thread and emptied on the
// Max thread; this runs both sides at once under ThreadSanitizer.
#include "FakeDeviceFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using kx::media::FrameType;
using kx::test::deviceFrame;
using kx::test::DeviceSet;
using kx::test::DeviceStore;

TEST(FrameSetStoreThreads, TakenKeysStrictlyIncreaseWhileAProducerFills)
{
    constexpr std::int64_t lastKey = 3000;
    DeviceStore store("input ", FrameType::depth | FrameType::color);

    std::thread producer([&] {
        for (std::int64_t key = 1; key <= lastKey; ++key) {
            // The streams arrive in either order, and a late frame now and then.
            const bool colorFirst = key % 3 == 0;
            store.put(deviceFrame(key, colorFirst ? FrameType::color : FrameType::depth));
            if (key % 7 == 0)
                store.put(deviceFrame(key - 5, FrameType::color));
            store.put(deviceFrame(key, colorFirst ? FrameType::depth : FrameType::color));
        }
    });

    std::vector<std::int64_t> taken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken.empty() || taken.back() != lastKey) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the last set never came out";
        const DeviceSet set = store.take();
        if (set.flags == FrameType::none) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_TRUE(set.depth && set.color);
        ASSERT_EQ(set.depth->timestamp, set.color->timestamp);
        taken.push_back(set.depth->timestamp);
    }
    producer.join();

    for (std::size_t i = 1; i < taken.size(); ++i)
        ASSERT_LT(taken[i - 1], taken[i]);
}

} // namespace
