// Text from outside a box as the patch reads it through the host on simulated cameras in step
// mode: a model's names, the inference runtime's words that quote them and a model's path
// reach the console escaped, inside the post they belong to. The class is this binary's own
// instrumented code, so AddressSanitizer checks all of it.
#include "OpenBangFixture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using kx::test::OpenBang;
using kx::test::testModel;

// A name that would forge a line (tests/ml/make_models.py): a line end, the C1 controls NEL
// and CSI, and a raw 0x9B byte, which is no UTF-8; then as the console shows it.
const std::string forged = "\nforged\xc2\x85\xc2\x9b<\x9b>";
const std::string forgedEscaped = "\\nforged\\u0085\\u009B<\\x9B>";

// True when `text`, without the line end its stream adds, could start no line of its own and
// holds none of the forged name's controls or raw bytes.
bool oneLine(std::string text)
{
    if (text.ends_with('\n'))
        text.pop_back();
    return text.find_first_of("\n\r") == std::string::npos && text.find("\xc2\x85") == std::string::npos &&
           text.find("\xc2\x9b") == std::string::npos && text.find("<\x9b>") == std::string::npos;
}

// An output's name that the box names when it leaves the output out or refuses it as too
// large, a node's name that the runtime quotes when it refuses a model or when a run fails,
// and a folder's name in the path of a model that is missing: each is posted escaped, on the
// line of its post. What a result or the runtime's failure on a picture makes said may come
// at open or with a bang: the bangs go on until it is said.
TEST_F(OpenBang, NamesFromOutsideArePostedEscapedOnTheLineOfTheirPost)
{
    kx::test::TempFolder folder;
    const std::filesystem::path missing = folder / ("m" + forged) / "missing.onnx";
    struct Row {
        const char* name;
        std::string model;
        std::string escaped; // the part of one post that shows the name
    };
    const std::vector<Row> rows{
        {"an output's name", testModel("forged_output_name"), "k" + forgedEscaped},
        {"an output's name in the refusal of an output too large", testModel("forged_oversized_output"),
         "o" + forgedEscaped},
        {"a node's name in the runtime's refusal of the model", testModel("forged_node_name"), "n" + forgedEscaped},
        {"a node's name in the runtime's failure on a picture", testModel("forged_failing_node"),
         "n" + forgedEscaped},
        {"a folder's name in a model's path", missing.string(), "m" + forgedEscaped + "/missing.onnx"},
    };
    const auto said = [](const std::vector<Event>& events, const std::string& part) {
        return count(lines(events, EventKind::post), part) > 0;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        const std::uint64_t from = recorder().lastSequence();
        auto box = newBox("@colormap rgb @mlinput color rgb resize 4 3 float32 nchw");
        ASSERT_TRUE(box);
        t_atom model{};
        atom_setsym(&model, gensym(row.model.c_str()));
        ASSERT_EQ(box.set("mlmodel", {model}), MAX_ERR_NONE);
        const auto opened = answer(box, "open");
        if (!said(opened, "forged") && replies(opened) == std::vector<std::string>{reply("open 1")})
            bangUntil(box, camera, [&](const std::vector<Event>& events) { return said(events, "forged"); });
        const auto events = recorder().eventsSince(from);
        EXPECT_TRUE(said(events, row.escaped));
        for (const std::string& text : lines(events, EventKind::post))
            EXPECT_TRUE(oneLine(text)) << text;
        box.free();
        daisim::registry().clear();
    }
}

// The device library's words where they join a sentence of the box's own: its refusal to
// open the camera, which "Error opening" repeats, and its failure to list the cameras. Each
// is posted escaped, on the line of its post.
TEST_F(OpenBang, TheDeviceLibrarysWordsArePostedEscapedOnTheLineOfTheirPost)
{
    struct Row {
        const char* name;
        std::function<void(daisim::Faults&)> fault;
        std::string message;
        std::string post; // the whole error
    };
    const std::vector<Row> rows{
        {"its refusal to open the camera", [](daisim::Faults& f) { f.openThrows = "busy" + forged; }, "open",
         "Error opening " + kx::test::cameraId + " sensor: busy" + forgedEscaped + "\n"},
        {"its failure to list the cameras", [](daisim::Faults& f) { f.listingThrows = "search" + forged; },
         "getusbidlist", "List of sensor ids unavailable: search" + forgedEscaped + "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        camera.updateFaults(row.fault);
        auto box = newBox("@depthmap 1");
        ASSERT_TRUE(box);
        const auto events = answer(box, row.message);
        EXPECT_EQ(errors(events), std::vector<std::string>{row.post});
        for (const std::string& text : lines(events, EventKind::post))
            EXPECT_TRUE(oneLine(text)) << text;
        box.free();
        daisim::registry().clear();
    }
}

} // namespace
