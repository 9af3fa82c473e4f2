// The external with @transcoder intelmedia, driven by kxpatch like a patch on a simulated
// camera that sends its colour as JPEG: where the media runtime is missing `open` fails
// with the decoder's text and the camera is let go; where it is present, the colour picture
// saved through it matches the one decoded in software.
#include "support/ShellRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// tests/support/without-media-runtime.sh exits so when no mount namespace can be made.
constexpr int cannotHide = 77;
constexpr const char* mxid = "184430101C2D3E4F00";

using Outcome = kx::test::ShellOutcome;

class IntelMediaPatch : public ::testing::Test {
protected:
    // The camera looks at a wall with a grid of darker lines of the same hue: sharp edges in
    // brightness, none in chroma. Two JPEG decoders that fill in the halved chroma
    // differently (the image library interpolates, the media runtime repeats) then agree to
    // a few levels everywhere, where at an edge between hues they could not.
    IntelMediaPatch()
    {
        std::ofstream(folder / "sim.json") << R"({"devices": [{"mxid": ")" << mxid << R"(",
            "preset": "oakdpro", "mode": "realtime", "colorEncoding": "jpeg",
            "scene": {"planes": [{"point": [0, 0, 3000], "normal": [0, 0, -1], "color": [220, 140, 80],
                                  "texture": "grid", "cell": 250, "line": 40, "lineColor": [160, 80, 20]}],
                      "spheres": [], "boxes": []}}]})";
    }

    // kxpatch with the external on `script`, run through `wrapper` when one is given.
    Outcome run(const std::string& script, const std::string& wrapper = {})
    {
        const auto scriptFile = folder / "script.kxp";
        std::ofstream(scriptFile) << "sim config " << (folder / "sim.json").string() << "\n" << script;
        // The camera's profile goes to a per-user folder of the test's own.
        const std::string command = "XDG_DATA_HOME=" + folder.path().string() + " " +
                                    (wrapper.empty() ? "" : "sh " + wrapper + " ") + KXPATCH + " --external " +
                                    KX_ORIEL_EXTERNAL + " " + scriptFile.string();
        return kx::test::runShell(command, folder / "err.txt");
    }

    // Opens with the transcoder, bangs for a second while the camera streams in real time
    // (every frame the same picture of the still room) and saves the last colour matrix.
    Outcome saveColour(const std::string& transcoder, const std::filesystem::path& file)
    {
        return run("new kx.oriel @depthmap 0 @colormap rgb @transcoder " + transcoder +
                   "\n"
                   "send open\n"
                   "expect out open 1\n"
                   "bang 30 every 33\n"
                   "save 1 " + file.string() + "\n"
                   "send close\n"
                   "expect out close 1\n"
                   "quit\n");
    }

    kx::test::TempFolder folder;
};

TEST_F(IntelMediaPatch, WithoutTheRuntimeOpenFailsAndLetsTheCameraGo)
{
    const Outcome result = run(R"(new kx.oriel @depthmap 0 @colormap rgb @transcoder intelmedia
send open
expect out open 0
send getusbidlist
set transcoder auto
send open
expect out open 1
send close
quit
)",
                               WITHOUT_MEDIA_RUNTIME);
    if (result.status == cannotHide)
        GTEST_SKIP() << "no mount namespace can be made here to hide the media runtime";
    EXPECT_EQ(result.status, 0) << result.err << result.out;
    const std::string failure = std::string("error[kx.oriel] Error opening ") + mxid +
                                " sensor: unable to initialize Intel Media hardware acceleration: "
                                "Unsupported feature\nout[5] open 0\n";
    EXPECT_NE(result.out.find(failure), std::string::npos) << result.out;
    // The camera was stopped again: it is listed as free and opens.
    EXPECT_NE(result.out.find(failure + std::string("out[5] usbidlist ") + mxid + "\n"), std::string::npos)
        << result.out;
}

TEST_F(IntelMediaPatch, JpegColourThroughTheRuntimeMatchesTheSoftwareDecoder)
{
    const auto software = folder / "software.png";
    const auto hardware = folder / "intelmedia.png";
    const Outcome viaRuntime = saveColour("intelmedia", hardware);
    if (viaRuntime.out.find("unable to initialize Intel Media") != std::string::npos)
        GTEST_SKIP() << "Intel's media runtime cannot be opened here; decoding through it is not tested";
    ASSERT_EQ(viaRuntime.status, 0) << viaRuntime.err << viaRuntime.out;
    const Outcome viaSoftware = saveColour("auto", software);
    ASSERT_EQ(viaSoftware.status, 0) << viaSoftware.err << viaSoftware.out;

    const cv::Mat a = cv::imread(software.string(), cv::IMREAD_UNCHANGED);
    const cv::Mat b = cv::imread(hardware.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(a.size(), cv::Size(1920, 1080));
    ASSERT_EQ(b.size(), a.size());
    ASSERT_EQ(b.type(), a.type());
    cv::Scalar mean, deviation;
    cv::meanStdDev(a, mean, deviation);
    EXPECT_GT(deviation[0], 5) << "the grid is in the picture";
    EXPECT_GT(mean[2], mean[0] + 30) << "red above blue, as the wall is";
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    double largest = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    EXPECT_LE(largest, 3);
}

} // namespace
