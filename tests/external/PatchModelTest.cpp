// A model of the patch's own on an open box, through the host on simulated cameras in step
// mode: its outputs as a dictionary beside the colour matrix, decoded colour, a dictionary
// per result, an output too large for one, and what it refuses. The box runs the real
// inference runtime, which lies beside the test as it lies beside the external, on the
// inference tests' models. The class is this binary's own instrumented code, so
// AddressSanitizer checks all of it.
#include "OpenBangFixture.h"
#include "max/TensorDictionary.h"
#include "media/TensorDocument.h"
#include "media/FakeDecoder.h"
#include "support/PipeWatchdog.h"
#include "support/TempFolder.h"
#include "utility/RuntimeLibraries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kx::test::OpenBang;
using kxhost::Event;
using kxhost::EventKind;
using enum kx::test::Outlet;
using kx::test::testModel;

// The message outlet of a box without the point-cloud output.
constexpr int messageOut = 4;

const Event* dictionarySent(const std::vector<Event>& events)
{
    for (const auto& e : events)
        if (e.kind == EventKind::outlet && e.selector == "dictionary")
            return &e;
    return nullptr;
}

// A model of the patch's own on the colour image: @mlinput cuts a 4x3 patch, lays it out
// planar as floats (on the shaded sphere, where the values vary), the model doubles it
// plus one and sums its channels, and the bang sends
// both outputs as one dictionary before the colour matrix of the same set, and again when
// nothing newer has come.
TEST_F(OpenBang, AModelOfThePatchsOwnSendsItsOutputsAsADictionary)
{
    constexpr long left = 860;
    constexpr long top = 700;
    auto camera = addCamera();
    auto box = newBox("@colormap rgb @verbose 1 @mlmodel " + testModel("colour_patch") +
                      " @mlinput color rgb crop xywh " + std::to_string(left) + " " + std::to_string(top) +
                      " 4 3 float32 nchw");
    ASSERT_TRUE(box);
    EXPECT_EQ(attribute(box, "mlcompute"), "cpu");
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});

    const auto events = bangUntil(box, camera, [](const std::vector<Event>& e) { return dictionarySent(e) != nullptr; });
    EXPECT_TRUE(errors(events).empty());
    const Event* sent = dictionarySent(events);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->outlet, messageOut);
    ASSERT_EQ(sent->atoms.size(), 1u);
    EXPECT_EQ(sent->atoms[0].a_type, A_SYM);
    ASSERT_TRUE(sent->dictionaryJson.has_value());
    // The dictionary goes out before the matrices.
    const auto colour = matrices(events);
    ASSERT_EQ(matrixOutlets(events), std::vector<int>{colorOut});
    EXPECT_LT(sent->sequence, colour[0]->sequence);

    const auto tensors = nlohmann::json::parse(*sent->dictionaryJson);
    ASSERT_EQ(tensors.size(), 2u) << *sent->dictionaryJson;
    const auto& shifted = tensors.at("shifted");
    const auto& sums = tensors.at("channel_sum");
    for (const auto* t : {&shifted, &sums}) {
        EXPECT_EQ(t->at("$schema"), "kx-nd-tensor");
        EXPECT_EQ(t->at("type"), "float32");
    }
    EXPECT_EQ(shifted.at("shape"), nlohmann::json({1, 3, 3, 4}));
    EXPECT_EQ(sums.at("shape"), nlohmann::json({1, 3, 4}));
    const auto& shiftedData = shifted.at("data");
    const auto& sumData = sums.at("data");
    ASSERT_EQ(shiftedData.size(), 36u);
    ASSERT_EQ(sumData.size(), 12u);

    // Worked out again from the colour matrix the same bang sent: planar, channel first.
    const auto& image = *colour[0]->matrix;
    std::set<int> values;
    for (long y = 0; y < 3; ++y) {
        for (long x = 0; x < 4; ++x) {
            double sum = 0;
            for (long c = 0; c < 3; ++c) {
                const double v = cell<std::uint8_t>(image, left + x, top + y, c);
                values.insert(static_cast<int>(v));
                sum += v;
                EXPECT_EQ(shiftedData[static_cast<std::size_t>((c * 3 + y) * 4 + x)].get<double>(), 2 * v + 1)
                    << "channel " << c << " at " << x << "," << y;
            }
            EXPECT_EQ(sumData[static_cast<std::size_t>(y * 4 + x)].get<double>(), sum) << x << "," << y;
        }
    }
    EXPECT_GT(values.size(), 2u) << "a patch of one colour would not show the layout";

    // A bang that finds nothing new sends the same outputs again (a set still owed may come first).
    std::string previous = *sent->dictionaryJson;
    const auto until = std::chrono::steady_clock::now() + resultDeadline;
    while (std::chrono::steady_clock::now() < until) {
        const auto again = answer(box, "bang");
        const Event* resent = dictionarySent(again);
        ASSERT_NE(resent, nullptr);
        ASSERT_TRUE(resent->dictionaryJson.has_value());
        if (count(posts(again, kxhost::PostLevel::warn), "Data unavailable for request") > 0) {
            EXPECT_EQ(*resent->dictionaryJson, previous);
            return;
        }
        previous = *resent->dictionaryJson;
        std::this_thread::yield();
    }
    ADD_FAILURE() << "every bang found a new set";
}

// With @transcoder intelmedia the program decodes the camera's JPEG colour through the
// hardware decoder too. The decoder is a fake whose picture (R 200, G 100, B 30) is nothing
// the camera sees: the model, which doubles its input plus one, answers for that picture.
TEST_F(OpenBang, AModelOfThePatchsOwnReadsJpegColourThroughTheHardwareDecoder)
{
    auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3",
                            [](daisim::DeviceSpec& s) { s.colorEncoding = daisim::ColorEncoding::Jpeg; });
    kx::test::FakeDecoder decoder;
    auto box = newBox("@colormap rgb @transcoder intelmedia @mlmodel " + testModel("colour_patch") +
                      " @mlinput color rgb resize 4 3 float32 nchw");
    ASSERT_TRUE(box);
    sensor(box).settings.pipeline.makeDecoder = decoder.lender();
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});

    const auto events = bangUntil(box, camera, [](const std::vector<Event>& e) { return dictionarySent(e) != nullptr; });
    EXPECT_TRUE(errors(events).empty());
    const Event* sent = dictionarySent(events);
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(sent->dictionaryJson.has_value());
    const auto shifted = nlohmann::json::parse(*sent->dictionaryJson).at("shifted").at("data");
    ASSERT_EQ(shifted.size(), 36u);
    const double decoded[] = {200, 100, 30};
    for (std::size_t i = 0; i < shifted.size(); ++i)
        EXPECT_EQ(shifted[i].get<double>(), 2 * decoded[i / 12] + 1) << i;
    EXPECT_EQ(decoder.yuy2Calls.load(), 0);
}

// The name of the dictionary a bang sent; null when it sent none.
t_symbol* dictionaryName(const std::vector<Event>& events)
{
    const Event* sent = dictionarySent(events);
    if (sent == nullptr || sent->atoms.size() != 1 || sent->atoms[0].a_type != A_SYM)
        return nullptr;
    return sent->atoms[0].a_w.w_sym;
}

// A box whose model spreads the colour patch's sum over outputs of the given model.
std::string spreadingBox(const char* model)
{
    return "@colormap rgb @verbose 1 @mlmodel " + testModel(model) + " @mlinput color rgb resize 4 3 float32 nchw";
}

// An output as large as a dictionary takes (2^22 elements, 16 MiB) becomes one dictionary
// per new result: the bangs that find nothing newer name that same dictionary again, and a
// newer result's dictionary takes the place of the old one, which is freed.
TEST_F(OpenBang, EachResultsDictionaryIsBuiltOnceAndNamedAgainByEveryResend)
{
    auto camera = addCamera();
    auto box = newBox(spreadingBox("wide_output"));
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    // Each dictionary event holds the whole text: keep only the bang at hand.
    auto bang = [&](bool step) {
        auto events = step ? stepAndBang(box, camera) : answer(box, "bang");
        recorder().discardThrough(recorder().lastSequence());
        return events;
    };

    const auto first = bangUntil(box, camera, [](const std::vector<Event>& e) { return dictionarySent(e) != nullptr; });
    recorder().discardThrough(recorder().lastSequence());
    EXPECT_TRUE(errors(first).empty());
    t_symbol* name = dictionaryName(first);
    ASSERT_NE(name, nullptr);
    const auto tensors = nlohmann::json::parse(*dictionarySent(first)->dictionaryJson);
    EXPECT_EQ(tensors.at("wide").at("shape"), nlohmann::json({1, 1, 1024, 4096}));
    EXPECT_EQ(tensors.at("wide").at("data").size(), kx::media::maxDictionaryElements);

    // Re-sends: a set still owed may come first, with a dictionary of its own.
    int resends = 0;
    const auto until = std::chrono::steady_clock::now() + resultDeadline;
    while (resends < 4 && std::chrono::steady_clock::now() < until) {
        const auto events = bang(false);
        t_symbol* sent = dictionaryName(events);
        ASSERT_NE(sent, nullptr);
        if (count(posts(events, kxhost::PostLevel::warn), "Data unavailable for request") > 0) {
            EXPECT_EQ(sent, name) << "a re-send builds no dictionary";
            ++resends;
        } else {
            EXPECT_NE(sent, name);
            resends = 0;
        }
        name = sent;
        EXPECT_NE(host->findDictionary(name->s_name), nullptr);
    }
    EXPECT_EQ(resends, 4);

    // A new result replaces the dictionary and frees the old one.
    const auto newer = bangUntil(box, camera, [&](const std::vector<Event>& e) {
        recorder().discardThrough(recorder().lastSequence());
        return dictionaryName(e) != name;
    });
    ASSERT_NE(dictionaryName(newer), nullptr);
    EXPECT_EQ(host->findDictionary(name->s_name), nullptr);
    EXPECT_NE(host->findDictionary(dictionaryName(newer)->s_name), nullptr);
}

// An output larger than a dictionary takes is left out of it and refused once per open,
// with the model's name and the output's size; the small output and the matrices still go
// out with every bang.
TEST_F(OpenBang, AnOutputTooLargeForADictionaryIsRefusedOncePerOpen)
{
    auto camera = addCamera();
    auto box = newBox(spreadingBox("oversized_output"));
    ASSERT_TRUE(box);
    const std::string refusal = "Output oversized of model oversized_output.onnx is not sent: it has 4198400 "
                                "elements, 16793600 bytes, and a dictionary takes at most 4194304 elements\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        const std::uint64_t from = recorder().lastSequence();
        // Three results of their own, then bangs that send the last again.
        std::set<t_symbol*> names;
        bangUntil(box, camera, [&](const std::vector<Event>& e) {
            if (t_symbol* name = dictionaryName(e))
                names.insert(name);
            return names.size() == 3;
        });
        for (int i = 0; i < 3; ++i)
            answer(box, "bang");
        const auto events = recorder().eventsSince(from);
        EXPECT_EQ(errors(events), std::vector<std::string>{refusal});
        std::size_t dictionaries = 0;
        for (const auto& e : events) {
            if (e.kind != EventKind::outlet || e.selector != "dictionary")
                continue;
            ++dictionaries;
            ASSERT_TRUE(e.dictionaryJson.has_value());
            const auto tensors = nlohmann::json::parse(*e.dictionaryJson);
            EXPECT_FALSE(tensors.contains("oversized"));
            EXPECT_EQ(tensors.at("total_copy").at("data").size(), 2u);
        }
        EXPECT_GE(dictionaries, 6u);
        EXPECT_EQ(matrices(events).size(), dictionaries);
        ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    }
}

// What a box with a model of its own refuses at open, with what it takes: the program is
// tried on pictures such as the camera sends, and what it makes checked against the input
// the model declares, so that no mistake of the patch's ends a running pipeline.
TEST_F(OpenBang, AModelOfThePatchsOwnIsRefusedAtOpenWithItsReason)
{
    const std::string model = testModel("colour_patch");
    const std::string opening = "Error opening " + kx::test::cameraId + " sensor: ";
    const std::string form = "@mlinput takes the input's name, then the steps that make it from the colour picture, "
                             "e.g. color rgb resize 256 160 float32 nchw";
    kx::test::TempFolder folder;
    const std::filesystem::path empty = folder / "empty.onnx";
    std::ofstream(empty).flush();
    struct Row {
        const char* name;
        std::string arguments;
        std::string error; // the start of the one error open posts; empty: refused when set
        std::string mentions;
    };
    const std::vector<Row> rows{
        {"no program", "@colormap rgb @mlmodel " + model, opening + "Invalid @mlinput: it is empty; " + form + "\n",
         ""},
        {"unknown action", "@colormap rgb @mlmodel " + model + " @mlinput color rgb Rgb",
         opening + "Invalid action Rgb; the actions are add, argb, ", "ycbcr\n"},
        {"bad parameter", "@colormap rgb @mlmodel " + model + " @mlinput color rgb float32 NORM nchw",
         opening + "Invalid float32 parameter(s) NORM; float32 takes no parameter or norm\n", ""},
        {"a size without its height", "@colormap rgb @mlmodel " + model + " @mlinput color rgb resize 256x",
         opening + "Invalid resize parameter(s) missing; resize takes WIDTH HEIGHT, e.g. resize 256 160\n", ""},
        {"no layout", "@colormap rgb @mlmodel " + model + " @mlinput color rgb resize 4 3 float32",
         opening + "Invalid @mlinput: its steps make a 4x3 rgb picture of float32, and the model takes a float32 "
                   "tensor of 1x3x3x4: end them with nchw; " + form + "\n",
         ""},
        {"a layout the picture cannot take", "@colormap rgb @mlmodel " + model + " @mlinput color nhwc",
         opening + "Invalid @mlinput: its steps fail on the colour camera's nv12 picture: invalid transcode nv12 -> "
                   "nhwc; nv12 converts to ",
         ", and on its jpeg picture: invalid transcode jpeg -> nhwc"},
        {"a size the model does not take",
         "@colormap rgb @mlmodel " + model + " @mlinput color rgb resize 8 6 float32 nchw",
         opening + "Invalid @mlinput: its steps make a float32 tensor of 1x3x6x8, and the model takes a float32 "
                   "tensor of 1x3x3x4; " + form + "\n",
         ""},
        {"an element type the model does not take",
         "@colormap rgb @mlmodel " + testModel("half") + " @mlinput color grey resize 2 2 float32 nchw",
         opening + "Invalid @mlinput: its steps make a float32 tensor of 1x1x2x2, and the model takes a float16 "
                   "tensor of 1x1x2x2; " + form + "\n",
         ""},
        {"a model that requires an input the box does not feed",
         "@colormap rgb @mlmodel " + testModel("image_and_bias") + " @mlinput color grey resize 2 2 float32 nchw",
         opening + "Invalid @mlmodel: model image_and_bias.onnx requires input bias (a float32 tensor of 1x2x2), "
                   "which the box does not feed: it feeds a model one input, the tensor of 4 dimensions that "
                   "@mlinput makes from the colour picture\n",
         ""},
        {"missing model", "@colormap rgb @mlmodel " + testModel("no_such_model") + " @mlinput color rgb nchw",
         opening, "no_such_model.onnx"},
        {"an empty model file", "@colormap rgb @mlmodel " + empty.string() + " @mlinput color rgb nchw",
         opening + "Load model from " + empty.string() + " failed: no graph in the file\n", ""},
        {"unknown device", "@colormap rgb @mlcompute \"cpu: no such processor\" @mlmodel " + model +
                               " @mlinput color rgb nchw", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        const std::uint64_t from = recorder().lastSequence();
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        if (row.error.empty()) {
            // Refused by its setter: the choice stays with the first device found.
            EXPECT_EQ(errors(recorder().eventsSince(from)), std::vector<std::string>{"Invalid @mlcompute"});
            EXPECT_EQ(attribute(box, "mlcompute"), "cpu");
        } else {
            const auto events = answer(box, "open");
            EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
            const auto posted = errors(events);
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_TRUE(posted[0].starts_with(row.error)) << posted[0];
            EXPECT_NE(posted[0].find(row.mentions), std::string::npos) << posted[0];
            EXPECT_FALSE(camera.isOpen());
        }
        box.free();
        daisim::registry().clear();
    }
}

// A classifier as exported ones are: its int64 class index is said once at open and left out,
// its scalar once when the first result makes it; the scores, the one-dimensional sums (with
// their one dimension), depth and colour go on, and the pipeline never ends for it.
TEST_F(OpenBang, OutputsNoDictionaryCarriesAreLeftOutAndTheRestGoesOn)
{
    const std::string sendable = "the box sends tensors of 1 to 32 dimensions of uint8, int8, uint16, int16, "
                                 "int32, float32, float64 or float16 elements\n";
    auto camera = addCamera();
    auto box = newBox("@depthmap 1 @colormap rgb @mlmodel " + testModel("classifier") +
                      " @mlinput color rgb resize 4 3 float32 nchw");
    ASSERT_TRUE(box);
    const auto opened = answer(box, "open");
    ASSERT_EQ(replies(opened), std::vector<std::string>{reply("open 1")});
    // The model is not run at open: the scalar is found in the first result.
    EXPECT_EQ(errors(opened),
              std::vector<std::string>{"Output cls of model classifier.onnx is not sent: it holds int64 elements; " +
                                       sendable});
    const std::uint64_t from = recorder().lastSequence();
    std::size_t dictionaries = 0;
    bangUntil(box, camera, [&](const std::vector<Event>& events) {
        for (const auto& e : events)
            dictionaries += e.kind == EventKind::outlet && e.selector == "dictionary";
        return dictionaries >= 3;
    });
    const auto events = recorder().eventsSince(from);
    EXPECT_EQ(errors(events),
              std::vector<std::string>{"Output level of model classifier.onnx is not sent: it is a scalar; " +
                                       sendable});
    for (const auto& e : events) {
        if (e.kind != EventKind::outlet || e.selector != "dictionary")
            continue;
        ASSERT_TRUE(e.dictionaryJson.has_value());
        const auto tensors = nlohmann::json::parse(*e.dictionaryJson);
        EXPECT_EQ(tensors.size(), 2u) << *e.dictionaryJson;
        EXPECT_EQ(tensors.at("scores").at("shape"), nlohmann::json::array({1, 3}));
        EXPECT_EQ(tensors.at("sums").at("shape"), nlohmann::json::array({3}));
    }
    EXPECT_FALSE(matrices(events).empty());
    ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
}

// A model path that names no regular file is refused before anything reads it: a named
// pipe would block the runtime's read, and with it the box's lock, for good.
TEST_F(OpenBang, AModelPathThatNamesNoRegularFileIsRefusedAtOnce)
{
    kx::test::TempFolder folder;
    const std::filesystem::path pipe = folder / "pipe" / kx::bodyTrackingModelFile;
    const std::filesystem::path directory = folder / "folder" / kx::bodyTrackingModelFile;
    std::filesystem::create_directories(pipe.parent_path());
    std::filesystem::create_directories(directory);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string user = "@colormap rgb @mlinput color rgb nchw @mlmodel ";
    const std::string skeleton = "@skeleton 1 @align color @depthmap 1 @colormap rgb @skelcompute cpu @skelmodel ";
    struct Row {
        const char* name;
        std::string arguments;
        std::string refusal;
    };
    const std::vector<Row> rows{
        {"a named pipe as the user's model", user + pipe.string(), "@mlmodel names no regular file: " + pipe.string()},
        {"a folder as the user's model", user + directory.string(),
         "@mlmodel names no regular file: " + directory.string()},
        {"a device as the user's model", user + "/dev/null", "@mlmodel names no regular file: /dev/null"},
        {"a named pipe as the pose model", skeleton + pipe.string(),
         "@skelmodel names no regular file: " + pipe.string()},
        {"a folder as the pose model", skeleton + directory.string(),
         "@skelmodel names no regular file: " + directory.string()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        // A refused open takes well under a second; the deadline only has to end a hang.
        kx::test::PipeWatchdog watchdog(pipe, 10s);
        const auto events = answer(box, "open");
        EXPECT_TRUE(watchdog.finish()) << "open read the pipe";
        EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
        EXPECT_EQ(errors(events),
                  std::vector<std::string>{"Error opening " + kx::test::cameraId + " sensor: " + row.refusal + "\n"});
        EXPECT_FALSE(camera.isOpen());
        box.free();
        daisim::registry().clear();
    }
}

// Whether a dictionary of the model that adds a counting pattern to the picture and triples
// it holds what the model makes of one picture: each value plus its position, and three times it.
bool holdsPatternAndTriple(const Event& sent)
{
    if (!sent.dictionaryJson)
        return false;
    const auto tensors = nlohmann::json::parse(*sent.dictionaryJson);
    const auto& plus = tensors.at("plus_pattern").at("data");
    const auto& tripled = tensors.at("tripled").at("data");
    if (plus.size() != 768 || tripled.size() != 768)
        return false;
    for (std::size_t i = 0; i < plus.size(); ++i)
        if (plus[i].get<double>() - tripled[i].get<double>() / 3 != static_cast<double>(i))
            return false;
    return true;
}

// A model that keeps its weights beside it, open in two boxes: the first box's session is made
// from the model, the second's from the cache entry the first wrote. An exporter writing the
// model again cuts its weights first, and another process may cut the entry's data: both
// boxes run on with the same results, and the host lives.
TEST_F(OpenBang, BoxesRunOnAfterTheirModelsWeightsAndTheCacheEntrysDataAreCut)
{
    kx::test::TempFolder folder;
    const std::filesystem::path model = folder / "external_data.onnx";
    const std::filesystem::path data = folder / "external_data.onnx.data";
    std::filesystem::copy_file(testModel("external_data"), model);
    std::filesystem::copy_file(testModel("external_data") + ".data", data);
    const std::string secondId = "0000000000000000B2";
    auto firstCamera = addCamera();
    auto secondCamera = addCamera("oakdpro", secondId, "1.4");
    const std::string arguments =
        "@colormap rgb @mlmodel " + model.string() + " @mlinput color rgb resize 16 16 float32 nchw";
    auto first = newBox(arguments);
    auto second = newBox(arguments);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(replies(answer(first, "open " + kx::test::cameraId)), std::vector<std::string>{reply("open 1")});
    ASSERT_EQ(replies(answer(second, "open " + secondId)), std::vector<std::string>{reply("open 1")});

    // Results of both before the cut, then three more of each after it.
    const auto results = [&](kxhost::Box& box, daisim::DeviceHandle& camera, std::size_t wanted) {
        std::size_t found = 0;
        bangUntil(box, camera, [&](const std::vector<Event>& events) {
            for (const auto& e : events) {
                if (e.kind != EventKind::outlet || e.selector != "dictionary")
                    continue;
                EXPECT_TRUE(holdsPatternAndTriple(e));
                ++found;
            }
            EXPECT_EQ(errors(events), std::vector<std::string>{});
            recorder().discardThrough(recorder().lastSequence());
            return found >= wanted;
        });
    };
    results(first, firstCamera, 1);
    results(second, secondCamera, 1);

    std::vector<std::filesystem::path> cut{data};
    const std::filesystem::path cache = home_ / "kx.oriel" / "onnx.cache";
    for (const auto& entryFolder : std::filesystem::directory_iterator(cache))
        for (const auto& file : std::filesystem::directory_iterator(entryFolder))
            if (file.path().filename().string().starts_with("external_data.onnx.data-"))
                cut.push_back(file.path());
    ASSERT_EQ(cut.size(), 2u) << "the cache entry keeps no data of its own";
    for (const auto& file : cut)
        std::filesystem::resize_file(file, 0);

    results(first, firstCamera, 3);
    results(second, secondCamera, 3);
    EXPECT_EQ(replies(answer(first, "close")), std::vector<std::string>{reply("close 1")});
    EXPECT_EQ(replies(answer(second, "close")), std::vector<std::string>{reply("close 1")});
}

// The sets a box with @unique sent, which sends only new ones.
struct Counted {
    std::size_t sets = 0;       // bangs that sent the depth and colour matrices
    std::size_t dictionaries = 0;
};

// Bangs until `sets` sets have come, within the deadline of a result; every event in `all`.
Counted countUntil(std::vector<Event>& all, std::size_t sets, const std::function<std::vector<Event>()>& bang)
{
    Counted counted;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (counted.sets < sets && std::chrono::steady_clock::now() < until) {
        const auto events = bang();
        all.insert(all.end(), events.begin(), events.end());
        std::vector<int> outlets;
        for (const auto& e : events) {
            if (e.kind == EventKind::outlet && e.selector == "jit_matrix")
                outlets.push_back(e.outlet);
            counted.dictionaries += e.kind == EventKind::outlet && e.selector == "dictionary";
        }
        if (outlets == std::vector<int>{colorOut, depthOut})
            ++counted.sets;
        std::this_thread::yield();
    }
    return counted;
}

// A model that fails on every picture the camera sends (here its program brightens the
// patch past its table) is not refused at open, which runs no model: its failure is the
// model's and costs its results only. Every set goes out with depth and colour and without
// a dictionary, the failure is said once with the runtime's words, and the box runs on.
TEST_F(OpenBang, AModelThatFailsOnThePicturesCostsItsResultsOnly)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1 @colormap rgb @unique 1 @mlmodel " + testModel("gather_by_brightness") +
                      " @mlinput color rgb resize 4 3 float32 add 200 200 200 nchw");
    ASSERT_TRUE(box);
    const auto opened = answer(box, "open");
    ASSERT_EQ(replies(opened), std::vector<std::string>{reply("open 1")});
    EXPECT_TRUE(errors(opened).empty());

    std::vector<Event> events;
    const Counted counted = countUntil(events, 6, [&] { return stepAndBang(box, camera); });
    EXPECT_EQ(counted.sets, 6u);
    EXPECT_EQ(counted.dictionaries, 0u);
    const auto posted = errors(events);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].starts_with("Model gather_by_brightness.onnx failed on a colour picture; the sets it fails "
                                      "on go out without its outputs: "))
        << posted[0];
    EXPECT_NE(posted[0].find("Gather"), std::string::npos) << posted[0];
    EXPECT_EQ(count(posted, "pipeline dead"), 0u);
    ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
}

// A model none of whose outputs a dictionary carries: said once at open, and depth and
// colour still come with every set, without a dictionary.
TEST_F(OpenBang, AModelNoneOfWhoseOutputsCanBeSentStillLetsDepthAndColourThrough)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1 @colormap rgb @unique 1 @mlmodel " + testModel("int64_output") +
                      " @mlinput color grey resize 2 2 float32 nchw");
    ASSERT_TRUE(box);
    const auto opened = answer(box, "open");
    ASSERT_EQ(replies(opened), std::vector<std::string>{reply("open 1")});
    EXPECT_EQ(errors(opened), std::vector<std::string>{
                                  "Output whole of model int64_output.onnx is not sent: it holds int64 elements; the "
                                  "box sends tensors of 1 to 32 dimensions of uint8, int8, uint16, int16, int32, "
                                  "float32, float64 or float16 elements\n"});
    std::vector<Event> events;
    const Counted counted = countUntil(events, 4, [&] { return stepAndBang(box, camera); });
    EXPECT_EQ(counted.sets, 4u);
    EXPECT_EQ(counted.dictionaries, 0u);
    EXPECT_TRUE(errors(events).empty());
    ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
}

// On a camera that sends JPEG, a flip before the colour conversion would mirror the bytes of
// the stream, which then no longer decodes: open refuses the program, whose steps fail on
// every picture a colour camera sends.
TEST_F(OpenBang, AFlipOfTheCamerasEncodedPictureIsRefusedAtOpen)
{
    for (const char* flip : {"flipx", "flipy"}) {
        SCOPED_TRACE(flip);
        auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3",
                                [](daisim::DeviceSpec& s) { s.colorEncoding = daisim::ColorEncoding::Jpeg; });
        auto box = newBox("@colormap rgb @mlmodel " + testModel("colour_patch") + " @mlinput color " + flip +
                          " rgb resize 4 3 float32 nchw");
        ASSERT_TRUE(box);
        const auto events = answer(box, "open");
        EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
        EXPECT_EQ(errors(events),
                  std::vector<std::string>{"Error opening " + kx::test::cameraId + " sensor: Invalid @mlinput: its "
                                           "steps fail on the colour camera's nv12 and jpeg pictures: flip of "
                                           "unpacked fourcc not supported; @mlinput takes the input's name, then "
                                           "the steps that make it from the colour picture, e.g. color rgb resize "
                                           "256 160 float32 nchw\n"});
        EXPECT_FALSE(camera.isOpen());
        box.free();
        daisim::registry().clear();
    }
}

// @mlinput names the colour picture first: another first atom is refused when it is set,
// saying so, and the attribute keeps what it had.
TEST_F(OpenBang, AnInputThatIsNotTheColourPictureIsRefusedSayingSo)
{
    for (const char* input : {"depth rgb resize 4 3 float32 nchw", "ir", "Color rgb", "1 rgb"}) {
        SCOPED_TRACE(input);
        const std::uint64_t from = recorder().lastSequence();
        auto box = newBox(std::string("@colormap rgb @mlinput ") + input);
        ASSERT_TRUE(box);
        const std::string first = std::string(input).substr(0, std::string(input).find(' '));
        EXPECT_EQ(errors(recorder().eventsSince(from)),
                  std::vector<std::string>{"Invalid @mlinput: it begins with " + first +
                                           ", not color: the input is the colour picture; e.g. color rgb resize "
                                           "256 160 float32 nchw"});
        EXPECT_EQ(attribute(box, "mlinput"), "<none>");
        box.free();
    }
}

} // namespace
