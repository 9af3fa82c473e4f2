#include "media/Capture.h"
#include "media/FrameSetStore.h"

#include "FakeDeviceFrame.h"
#include "FakeSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using kx::media::FrameType;
using kx::test::deviceFrame;
using kx::test::DeviceSet;
using kx::test::DeviceStore;
using namespace std::chrono_literals;

constexpr FrameType D = FrameType::depth;
constexpr FrameType C = FrameType::color;

// One call on the device store: a put with the result it must give, or a take with the
// key of the set it must hand out (none for an empty set).
struct Op {
    bool isPut;
    std::int64_t key;
    FrameType type;
    bool started;
};
Op put(std::int64_t key, FrameType type, bool started) { return {true, key, type, started}; }
Op take(std::optional<std::int64_t> key) { return {false, key.value_or(-1), FrameType::none, false}; }
constexpr std::nullopt_t none = std::nullopt;

struct Sequence {
    const char* name;
    FrameType mask;
    std::vector<Op> ops;
};

void expectTaken(DeviceSet& set, FrameType mask, std::int64_t key)
{
    if (key < 0) {
        EXPECT_EQ(set.flags, FrameType::none);
        return;
    }
    EXPECT_EQ(set.flags, mask);
    for (FrameType type : {D, C}) {
        if (auto* frame = set.slot(type); frame && *frame) {
            EXPECT_EQ((*frame)->timestamp, key);
        }
    }
}

TEST(FrameSetStore, Sequences)
{
    const Sequence sequences[] = {
        {"late data of a taken set is dropped",
         D | C,
         {put(5, D, true), put(5, C, false), take(5), put(5, D, false), put(4, C, false), put(6, D, true),
          put(5, C, false), take(none), put(6, C, false), take(6)}},
        {"a set that completes discards the older ones and keeps the newer",
         D | C,
         {put(3, D, true), put(4, D, true), put(7, D, true), put(5, D, true), put(5, C, false),
          put(4, C, true), take(5), put(7, C, false), take(7)}},
        {"take hands out the newest complete set and discards the older",
         D | C,
         {put(8, D, true), put(8, C, false), put(6, D, true), put(6, C, false), take(8), take(none)}},
        {"take without a complete set leaves every pending set",
         D | C,
         {put(1, D, true), put(2, C, true), take(none), put(1, C, false), put(2, D, false), take(2)}},
        {"a stream outside the mask keeps a set incomplete",
         D,
         {put(1, D, true), put(1, C, false), take(none), put(2, D, true), take(2)}},
        {"streams without a slot are ignored",
         D,
         {put(1, FrameType::body, true), take(none), put(1, FrameType::disparity, false),
          put(1, FrameType::rectified_right, false), put(1, FrameType::inference_tensor, false), take(none),
          put(1, D, false), take(1)}},
        {"a store without a mask hands out nothing", FrameType::none, {put(1, D, true), take(none)}},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        DeviceStore store("input ", sequence.mask);
        for (std::size_t i = 0; i < sequence.ops.size(); ++i) {
            SCOPED_TRACE(i);
            const Op& op = sequence.ops[i];
            if (op.isPut) {
                EXPECT_EQ(store.put(deviceFrame(op.key, op.type)), op.started);
            } else {
                DeviceSet set = store.take();
                expectTaken(set, sequence.mask, op.key);
            }
        }
    }
}

TEST(FrameSetStore, AFullStoreMakesRoomForNewerKeysOnly)
{
    DeviceStore store("input ", D | C);
    // The colour stream pauses: depth-only sets pile up.
    for (std::int64_t key = 10; key < 40; ++key)
        ASSERT_TRUE(store.put(deviceFrame(key, D)));
    EXPECT_FALSE(store.put(deviceFrame(9, D))) << "older than every pending set";
    EXPECT_TRUE(store.put(deviceFrame(40, D))) << "newer: the oldest set gives way";
    EXPECT_FALSE(store.put(deviceFrame(10, C)));
    DeviceSet none = store.take();
    EXPECT_EQ(none.flags, FrameType::none) << "set 10 must be gone, or it would be complete now";

    EXPECT_FALSE(store.put(deviceFrame(11, C))) << "a frame of a pending set is still taken";
    DeviceSet eleven = store.take();
    expectTaken(eleven, D | C, 11);

    // Colour resumes much later; the store never freezes.
    for (std::int64_t key = 100; key < 200; ++key)
        store.put(deviceFrame(key, D));
    EXPECT_TRUE(store.put(deviceFrame(200, C)));
    EXPECT_FALSE(store.put(deviceFrame(200, D)));
    DeviceSet resumed = store.take();
    expectTaken(resumed, D | C, 200);
}

TEST(FrameSetStore, ASecondFrameOfAStreamReplacesTheFirst)
{
    DeviceStore store("input ", D | C);
    store.put(deviceFrame(1, D, 1));
    EXPECT_FALSE(store.put(deviceFrame(1, D, 2)));
    store.put(deviceFrame(1, C, 3));
    const DeviceSet set = store.take();
    ASSERT_TRUE(set.depth);
    EXPECT_EQ(set.depth->id, 2);
    EXPECT_EQ(set.color->id, 3);
    EXPECT_EQ(set.time, 0us) << "adding frames never sets the time";
}

// The tracked skeletons of one set as the output store sees them.
struct Skeletons {
    std::int64_t sequence;
};

} // namespace

template <>
struct kx::Sensor::PayloadTraits<std::shared_ptr<Skeletons>> {
    static std::int64_t key(const std::shared_ptr<Skeletons>& skeletons) { return skeletons->sequence; }
};

namespace {

using OutputSet = kx::Sensor::Capture<cv::UMatmeta, std::shared_ptr<Skeletons>>;
using OutputStore = kx::Sensor::FrameSetStore<OutputSet>;

cv::UMatmeta result(FrameType type, std::int64_t sequence, std::int64_t micros = 0)
{
    return kx::test::makeFrame(cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)), kx::media::fourcc::grey, type, sequence,
                               micros);
}

TEST(OutputStore, ResultsOfEveryKindCompleteASet)
{
    OutputStore store("output", FrameType::none);
    store.setExpectedMask(D | FrameType::body | FrameType::inference_tensor);

    EXPECT_FALSE(store.put(cv::UMatmeta())) << "an empty image is dropped";
    EXPECT_FALSE(store.put(std::shared_ptr<Skeletons>()));

    // Tensors that start a set give it the time of the image they were made from.
    OutputStore::NamedFrames tensors{{"out", result(FrameType::inference_tensor, 5, 98)},
                                     {"aux", result(FrameType::inference_tensor, 5, 97)}};
    EXPECT_TRUE(store.put(result(FrameType::color, 5, 99), std::move(tensors), nullptr));
    const auto skeletons = std::make_shared<Skeletons>(Skeletons{5});
    EXPECT_FALSE(store.put(skeletons));
    EXPECT_EQ(store.take().flags, FrameType::none);
    EXPECT_FALSE(store.put(result(D, 5, 7)));

    const OutputSet set = store.take();
    EXPECT_EQ(set.flags.value(), 0x221);
    EXPECT_EQ(set.time, 99us);
    ASSERT_EQ(set.named.size(), 2u);
    EXPECT_EQ(set.named[0].first, "out");
    EXPECT_EQ(set.named[1].first, "aux");
    EXPECT_EQ(set.payload, skeletons);
    EXPECT_EQ(set.depth.sequence.count(), 5);

    // Tensors that join a set started by a frame leave its time alone.
    EXPECT_TRUE(store.put(result(D, 6, 50)));
    store.put(std::make_shared<Skeletons>(Skeletons{6}));
    store.put(result(FrameType::color, 6, 51),
              OutputStore::NamedFrames{{"out", result(FrameType::inference_tensor, 6, 51)}}, nullptr);
    EXPECT_EQ(store.take().time, 0us);
}

// A result without tensors (every output left out, or a run that failed on the picture)
// completes its set all the same: the set goes out without the model's outputs, and an
// older set waiting for its own result is given up for it, as for any newer complete set.
TEST(OutputStore, AResultWithoutTensorsCompletesItsSet)
{
    OutputStore store("output", FrameType::none);
    store.setExpectedMask(D | FrameType::inference_tensor);
    EXPECT_TRUE(store.put(result(D, 4, 40)));
    EXPECT_TRUE(store.put(result(D, 5, 50)));
    const auto document = std::make_shared<const std::string>("{}");
    EXPECT_FALSE(store.put(result(FrameType::color, 5, 50), {}, document));

    const OutputSet set = store.take();
    EXPECT_EQ(set.flags, D | FrameType::inference_tensor);
    EXPECT_EQ(set.depth.sequence.count(), 5);
    EXPECT_TRUE(set.named.empty());
    EXPECT_EQ(set.document, document);
    // Key 4 was given up with the take.
    EXPECT_FALSE(store.put(result(FrameType::color, 4, 40), {}, nullptr));
    EXPECT_EQ(store.take().flags, FrameType::none);

    // Started by an empty result, a set has the image's time.
    EXPECT_TRUE(store.put(result(FrameType::color, 7, 70), {}, nullptr));
    EXPECT_FALSE(store.put(result(D, 7, 71)));
    EXPECT_EQ(store.take().time, 70us);
}

TEST(OutputStore, MovingASetClearsItsFlagsAndKeepsItsTime)
{
    OutputSet set;
    set.add(result(FrameType::color, 3));
    set.time = 12us;
    OutputSet moved(std::move(set));
    EXPECT_EQ(moved.flags, C);
    EXPECT_FALSE(moved.color.image.empty());
    EXPECT_EQ(set.flags, FrameType::none);
    EXPECT_EQ(set.time, 12us);
}

} // namespace
