// A user model that fails on some pictures only, run by several workers at once while the
// owner takes what is to be said, as the pipeline's workers run it; under ThreadSanitizer,
// without oneTBB, which is not built for it. Each picture the model takes gets its result,
// each one it fails on none, and the failure is said once.
#include "ml/OrtInferenceEngine.h"
#include "pipeline/UserModel.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// An NV12 picture of 16x8, grey at `luma`, its chroma neutral.
cv::UMatmeta greyPicture(std::uint8_t luma)
{
    cv::Mat nv12(12, 16, CV_8UC1, cv::Scalar(128));
    nv12.rowRange(0, 8).setTo(luma);
    cv::UMatmeta picture;
    nv12.copyTo(picture.image);
    picture.format = kx::media::fourcc::nv12;
    picture.frameType = kx::media::FrameType::color;
    return picture;
}

TEST(UserModelThreads, FailuresOnSeveralWorkersAtOnceAreSaidOnce)
{
    cv::setNumThreads(1); // keep the image library's own workers out of the picture
    kx::Sensor::DriverSettings driver;
    driver.colormap = 4;
    // The model picks the entry of its table of 128 at the picture's brightest value: a
    // dark picture gives that value, a bright one fails in its Gather.
    kx::InferenceSettings settings;
    settings.model = std::string(KX_TEST_MODELS) + "/gather_by_brightness.onnx";
    settings.compute = "cpu";
    settings.input = {"color", "rgb", "resize", std::int64_t{4}, std::int64_t{3}, "float32", "nchw"};
    settings.engine = kx::inferenceEngine();
    const kx::Sensor::UserModel model(driver, settings, {16, 8});
    ASSERT_TRUE(model);
    const kx::media::Transcoder transcoder;
    const cv::UMatmeta dark = greyPicture(40);
    const cv::UMatmeta bright = greyPicture(200);

    constexpr int workers = 4;
    constexpr int runs = 40;
    std::atomic<int> running{workers};
    std::vector<std::string> said;
    std::latch start(workers + 1);
    std::thread owner([&] {
        start.arrive_and_wait();
        while (running.load() > 0) {
            const std::vector<std::string> texts = model.takeNotices();
            said.insert(said.end(), texts.begin(), texts.end());
            std::this_thread::yield();
        }
    });
    std::vector<int> wrong(workers, 0);
    {
        std::vector<std::jthread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                start.arrive_and_wait();
                for (int r = 0; r < runs; ++r) {
                    const bool takes = (w + r) % 2 == 0;
                    const kx::Sensor::UserModel::Tensors tensors = model.tensors(takes ? dark : bright, transcoder);
                    if (tensors.size() != (takes ? 1u : 0u) || (takes && tensors[0].first != "picked"))
                        ++wrong[w];
                }
                running.fetch_sub(1);
            });
    }
    owner.join();
    const std::vector<std::string> rest = model.takeNotices();
    said.insert(said.end(), rest.begin(), rest.end());
    EXPECT_EQ(wrong, std::vector<int>(workers, 0));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("Model gather_by_brightness.onnx failed on a colour picture; the sets it fails on "
                                    "go out without its outputs: "))
        << said[0];
}

} // namespace
