// Lists are built on the Max thread but their steps run on pipeline workers, and body
// tracking builds its own list there: both at once, under ThreadSanitizer.
#include "ml/Actions.h"

#include "media/FakeSource.h"
#include "media/Transcoder.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using kx::test::program;
namespace fourcc = kx::media::fourcc;

// Compares raw bytes, so both matrices must be continuous; a matrix that is not continuous counts
// as different rather than being compared element by element.
bool sameBytes(const cv::Mat& a, const cv::Mat& b)
{
    return a.type() == b.type() && a.total() == b.total() && a.isContinuous() && b.isContinuous() &&
           std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

TEST(ActionThreads, ListsAreParsedAndRunOnSeveralThreadsAtOnce)
{
    cv::setNumThreads(1); // keep the image library's own workers out of the picture
    const auto bodyTracking = program("rgb", "centercrop", "resize", 256, 160, "int32", "nchw");
    const auto userModel = program("padcrop", "xywh", 8, 8, 300, 180, "flipx", "resize", "96x96", "float32",
                                   "norm", "sub", 0.5, 0.5, 0.5, "nchw");
    const cv::UMatmeta frame =
        kx::test::makeFrame(kx::test::noisePicture({320, 200}, CV_8UC3), fourcc::bgr);
    const cv::Mat original = kx::test::pixelsOf(frame);
    const kx::media::Transcoder transcoder;

    // This list is parsed once and shared read-only by all four workers, while each worker also
    // parses its own list from the other program.
    const kx::ActionList shared = kx::parseActions(userModel);
    // The expected results are computed on this thread before any worker starts, so every worker
    // compares against the same single-threaded answer.
    const cv::Mat expectedShared = kx::test::pixelsOf(kx::applyActions(shared, frame, transcoder));
    const cv::Mat expectedOwn = kx::test::pixelsOf(kx::applyActions(kx::parseActions(bodyTracking), frame, transcoder));

    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        // The lambda captures everything by reference, and the objects it uses live until the
        // joins below.
        workers.emplace_back([&] {
            for (int n = 0; n < 10; ++n) {
                const kx::ActionList own = kx::parseActions(bodyTracking);
                EXPECT_TRUE(sameBytes(kx::test::pixelsOf(kx::applyActions(own, frame, transcoder)), expectedOwn));
                EXPECT_TRUE(sameBytes(kx::test::pixelsOf(kx::applyActions(shared, frame, transcoder)), expectedShared));
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_TRUE(sameBytes(kx::test::pixelsOf(frame), original)) << "steps wrote into their argument";
}

} // namespace
