// What the box says of a user model's results that do not go out whole: one text form for
// every output left out, whatever its reason, the first failure of the model and of its
// program, each once, with what comes from outside escaped; and the same recorded by many
// stage threads while the object's thread takes the texts.
#include "ml/ModelLedger.h"

#include "media/FourCC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

TEST(ModelLedger, EachThingIsSaidOnceInOneForm)
{
    kx::ModelLedger ledger("/models/pick.onnx");
    EXPECT_TRUE(ledger.take().empty());
    ledger.leaveOut("cls", "it holds int64 elements");
    ledger.leaveOut("cls", "it has 9 elements, 9 bytes, and a dictionary takes at most 4 elements");
    ledger.leaveOut("big", "it has 9 elements, 36 bytes, and a dictionary takes at most 4 elements");
    ledger.failedRun("Non-zero status code returned while running Gather node");
    ledger.failedRun("another failure");
    ledger.failedSteps(kx::media::fourcc::jpeg, "Invalid JPEG image");
    ledger.failedSteps(kx::media::fourcc::jpeg, "Invalid JPEG image");
    EXPECT_EQ(ledger.take(),
              (Texts{"Output cls of model pick.onnx is not sent: it holds int64 elements",
                     "Output big of model pick.onnx is not sent: it has 9 elements, 36 bytes, and a dictionary "
                     "takes at most 4 elements",
                     "Model pick.onnx failed on a colour picture; the sets it fails on go out without its outputs: "
                     "Non-zero status code returned while running Gather node",
                     "Invalid @mlinput: its steps fail on the colour camera's jpeg picture: Invalid JPEG image; the "
                     "sets they fail on go out without the model's outputs"}));
    ledger.failedRun("again");
    ledger.leaveOut("big", "again");
    EXPECT_TRUE(ledger.take().empty());
    // A failure of the steps on the other encoding is said of its own.
    ledger.failedSteps(kx::media::fourcc::nv12, "flip of unpacked fourcc not supported");
    EXPECT_EQ(ledger.take().size(), 1u);
}

// A line end in a name or in the runtime's words never starts a console line of its own.
TEST(ModelLedger, WhatComesFromTheModelIsEscaped)
{
    kx::ModelLedger ledger("/models/evil\n.onnx");
    ledger.leaveOut("k\nforged", "it is a scalar");
    ledger.failedRun("bad\r\nnode");
    const Texts texts = ledger.take();
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string& text : texts)
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

// A library closes its words with a line end (OpenCV every message): dropped where they join
// a text, never written out as an escaped "\n".
TEST(ModelLedger, ALibrarysClosingLineEndIsDropped)
{
    kx::ModelLedger ledger("/models/pick.onnx");
    ledger.failedSteps(kx::media::fourcc::jpeg, "OpenCV(4.6.0) arithm.cpp:735: error: (-215:Assertion failed) func "
                                                "in function 'arithm_op'\n");
    ledger.failedRun("Non-zero status code returned while running Gather node\r\n");
    EXPECT_EQ(ledger.take(),
              (Texts{"Invalid @mlinput: its steps fail on the colour camera's jpeg picture: OpenCV(4.6.0) "
                     "arithm.cpp:735: error: (-215:Assertion failed) func in function 'arithm_op'; the sets they fail "
                     "on go out without the model's outputs",
                     "Model pick.onnx failed on a colour picture; the sets it fails on go out without its outputs: "
                     "Non-zero status code returned while running Gather node"}));
}

TEST(ModelLedger, StageThreadsRecordWhileTheOwnerTakes)
{
    kx::ModelLedger ledger("model.onnx");
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    std::atomic<int> running{threads};
    Texts taken;
    std::thread owner([&] {
        while (running.load() > 0) {
            Texts texts = ledger.take();
            taken.insert(taken.end(), texts.begin(), texts.end());
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> stages;
    for (int t = 0; t < threads; ++t) {
        stages.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                ledger.leaveOut("out" + std::to_string(i % 8), "it is a scalar");
                ledger.failedRun("thread " + std::to_string(t));
            }
            running.fetch_sub(1);
        });
    }
    for (auto& stage : stages)
        stage.join();
    owner.join();
    Texts rest = ledger.take();
    taken.insert(taken.end(), rest.begin(), rest.end());
    EXPECT_EQ(taken.size(), 9u);
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](const std::string& t) { return t.starts_with("Model "); }),
              1);
}

} // namespace
