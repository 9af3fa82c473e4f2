// The count of sets given up and the warnings of their streams, recorded by many stage
// threads while the object's thread takes the warnings: each stream is said once, every set
// is counted.
#include "pipeline/MalformedFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using kx::media::FrameType;
using kx::media::MalformedFrame;

TEST(MalformedFrames, EachStreamIsSaidOnceWhileEverySetIsCounted)
{
    kx::Sensor::MalformedFrames malformed;
    const FrameType streams[] = {FrameType::depth, FrameType::color, FrameType::ir, FrameType(64)};
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    std::atomic<int> running{threads};
    std::vector<std::string> taken;
    std::thread taker([&] {
        while (running.load() > 0) {
            auto warnings = malformed.takeWarnings();
            taken.insert(taken.end(), warnings.begin(), warnings.end());
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> stages;
    for (int t = 0; t < threads; ++t) {
        stages.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                malformed.record(MalformedFrame(streams[(t + i) % 4], "fault " + std::to_string(t)));
            running.fetch_sub(1);
        });
    }
    for (auto& stage : stages)
        stage.join();
    taker.join();
    const auto rest = malformed.takeWarnings();
    taken.insert(taken.end(), rest.begin(), rest.end());

    EXPECT_EQ(malformed.sets(), static_cast<std::uint64_t>(threads * perThread));
    ASSERT_EQ(taken.size(), 4u);
    std::vector<std::string> named;
    for (const auto& warning : taken)
        named.push_back(warning.substr(0, warning.find(" frame: ")));
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"Malformed category 64", "Malformed color", "Malformed depth",
                                               "Malformed infrared"}));
    EXPECT_TRUE(malformed.takeWarnings().empty());
}

// The warning names the stream as a patch knows it and keeps the check's own text.
TEST(MalformedFrames, TheWarningIsTheStreamAndTheChecksText)
{
    kx::Sensor::MalformedFrames malformed;
    malformed.record(MalformedFrame(FrameType::ir, "Invalid JPEG image"));
    malformed.record(MalformedFrame(FrameType::ir, "another fault"));
    malformed.record(MalformedFrame(FrameType::depth, "ImgFrame metadata not valid (width or height <= 0)"));
    EXPECT_EQ(malformed.takeWarnings(),
              (std::vector<std::string>{"Malformed infrared frame: Invalid JPEG image",
                                        "Malformed depth frame: ImgFrame metadata not valid (width or height <= 0)"}));
    EXPECT_EQ(malformed.sets(), 3u);
}

} // namespace
