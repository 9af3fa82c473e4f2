// What the libraries beneath a box refuse, as the patch reads it through the host on simulated
// cameras in step mode: a sentence of the box's own, whether the box is made, opened or
// running. The class is this binary's own instrumented code, so AddressSanitizer checks all
// of it.
#include "OpenBangFixture.h"
#include "utility/UserFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using kx::test::OpenBang;
using kx::test::testModel;

// What the libraries beneath would word in their own terms (an index, a narrowing, an
// assertion, a type code, a frame's byte count) reaches the patch as a sentence of the box's
// own, naming the attribute, step, picture, output or stream; a patch's long text comes back
// cut to 256 characters.
TEST_F(OpenBang, FailuresBeneathReachThePatchInItsOwnTerms)
{
    const std::string model = testModel("colour_patch");
    const std::string opening = "Error opening " + kx::test::cameraId + " sensor: ";
    const std::string megabyte(1000000, 'k');
    const std::string cut = std::string(256, 'k') + "...";
    const std::string mlinputForm = "@mlinput takes the input's name, then the steps that make it from the colour "
                                    "picture, e.g. color rgb resize 256 160 float32 nchw";
    const std::string actions = "add, argb, bgr, bgra, centercrop, char, crop, div, flipx, flipy, float16, float32, "
                                "float64, grey, int16, int32, int8, mul, nchw, nhwc, padcrop, resize, rgb, rgba, "
                                "rotate, sub, uint16, uint8, uyvy, ycbcr";
    enum class When { created, opened, running };
    struct Row {
        const char* name;
        std::string arguments;
        When when;
        std::string error;
        std::function<void(daisim::DeviceHandle&)> fault;
    };
    const std::vector<Row> rows{
        {"a skeleton format past its menu", "@skeletonformat 3", When::created,
         "Invalid @skeletonformat: takes osc (0) or max (1)", {}},
        {"a size beyond 32 bits", "@colormap rgb @mlmodel " + model + " @mlinput color rgb resize 1e308 1",
         When::opened,
         opening + "Invalid resize parameter(s) 1e+308: takes whole numbers from -2147483648 to 2147483647", {}},
        {"a crop beyond the picture",
         "@colormap rgb @mlmodel " + model + " @mlinput color rgb crop xywh 1900 1000 40 30 float32 nchw",
         When::opened,
         opening + "Invalid @mlinput: its steps fail on the colour camera's nv12 and jpeg pictures: crop 40x30 at "
                   "(1900, 1000) lies outside the 1920x1080 picture; " + mlinputForm,
         {}},
        {"a megabyte of resolution", "@depthmapres " + megabyte, When::created, "Invalid resolution " + cut, {}},
        {"a megabyte of sensor id", "@depthmap 1 @idsensor " + megabyte, When::opened,
         "Error opening " + cut + " sensor: Sensor not found", {}},
        {"a megabyte of action", "@colormap rgb @mlmodel " + model + " @mlinput color " + megabyte, When::opened,
         opening + "Invalid action " + cut + "; the actions are " + actions, {}},
        {"a megabyte of parameter", "@colormap rgb @mlmodel " + model + " @mlinput color rgb float32 " + megabyte,
         When::opened, opening + "Invalid float32 parameter(s) " + cut + "; float32 takes no parameter or norm", {}},
    };
    // The object's console streams end their lines; the host's own error posts do not.
    const auto lines = [](std::vector<std::string> posted) {
        for (auto& line : posted)
            if (line.ends_with('\n'))
                line.pop_back();
        return posted;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        std::uint64_t from = recorder().lastSequence();
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        if (row.when == When::created) {
            EXPECT_EQ(errors(recorder().eventsSince(from)), std::vector<std::string>{row.error});
        } else if (row.when == When::opened) {
            const auto events = answer(box, "open");
            EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
            EXPECT_EQ(lines(errors(events)), std::vector<std::string>{row.error});
        } else {
            ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
            from = recorder().lastSequence();
            if (row.fault) {
                bangUntilMatrices(box, camera);
                row.fault(camera);
            }
            bangUntil(box, camera, [](const std::vector<Event>& events) {
                return count(errors(events), "Internal error pipeline dead") > 0;
            });
            std::vector<std::string> causes;
            for (const auto& line : lines(errors(recorder().eventsSince(from))))
                if (line.starts_with("Exception: "))
                    causes.push_back(line);
            EXPECT_EQ(causes, std::vector<std::string>{row.error});
        }
        box.free();
        daisim::registry().clear();
    }
}

// A sensor that lacks a camera some output needs says, as the patch opens it, what is missing
// and which outputs need it: an OAK-1 has no stereo pair and no projector, and sends colour
// alone; a camera whose calibration lacks one of its cameras names it, found by the probe of
// its first open or by a later open's start.
TEST_F(OpenBang, ASensorLackingACameraSaysWhatIsMissingAndWhichOutputsNeedIt)
{
    const std::string opening = "Error opening " + kx::test::cameraId + " sensor: ";
    const std::string noStereoPair = "Invalid sensor configuration: this sensor has no stereo pair (mono cameras "
                                     "named left and right), which depth, infrared and the point cloud need; with "
                                     "them off it sends colour alone";
    struct Row {
        const char* name;
        const char* preset;
        std::string arguments;
        std::string error; // empty: it opens and sends colour
        std::function<void(daisim::DeviceSpec&)> fault = {};
        bool probed = false;
    };
    const auto without = [](dai::CameraBoardSocket socket) {
        return [socket](daisim::DeviceSpec& s) { s.faults.cameraWithoutData = socket; };
    };
    const std::vector<Row> rows{
        {"an OAK-1's depth", "oak1", "@depthmap 1 @colormap rgb", opening + noStereoPair},
        {"an OAK-1's point cloud", "oak1", "gldepth @pointcloud 1 @colormap rgb", opening + noStereoPair},
        {"an OAK-1's infrared", "oak1", "@irmap 1",
         opening + "Infrared feature not supported on this sensor: @irmap needs a stereo pair and an infrared "
                   "projector, and this sensor has neither"},
        {"an OAK-1's colour", "oak1", "@colormap rgb", ""},
        {"a camera first opened without calibration for its left camera", "oakdpro", "@depthmap 1",
         opening + "invalid unordered_map<K, T> key: the sensor's \"left\" camera has no factory calibration; depth, "
                   "infrared and the point cloud need it, and a sensor opens only when each of its cameras has it",
         without(dai::CameraBoardSocket::CAM_B), true},
        {"a camera opened again without calibration for its right camera", "oakdpro", "@depthmap 1",
         opening + "The sensor's calibration has no data for its \"right\" camera; depth, infrared and the point "
                   "cloud need it, and a sensor opens only when each of its cameras has it",
         without(dai::CameraBoardSocket::CAM_C)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera(row.preset, kx::test::cameraId, "1.3", row.fault);
        if (row.probed)
            std::filesystem::remove(kx::utility::localAppDataPath(kx::test::cameraId + ".json"));
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        const auto events = answer(box, "open");
        if (row.error.empty()) {
            EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 1")});
            EXPECT_TRUE(errors(events).empty());
            EXPECT_EQ(matrixOutlets(bangUntilMatrices(box, camera)), std::vector<int>{kx::test::colorOut});
        } else {
            EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
            EXPECT_EQ(errors(events), std::vector<std::string>{row.error + "\n"});
        }
        box.free();
        daisim::registry().clear();
    }
}

} // namespace
