// kxpatch driving the probe external from scripts, checked against whole transcripts.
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

using Outcome = kx::test::ShellOutcome;

class Kxpatch : public ::testing::Test {
protected:
    // Each call rewrites script.kxp in the test's folder, so the cases of one test run one after
    // another over the same file.
    Outcome run(const std::string& script, bool viaStdin = false)
    {
        const auto scriptFile = folder.path() / "script.kxp";
        std::ofstream(scriptFile) << script;
        // With viaStdin the runner is given "-" and the shell feeds the script file to its
        // standard input, so both ways of reading a script see the same text.
        return kxpatch(std::string("--external ") + KXTEST_PROBE_EXTERNAL + " " + (viaStdin ? "- < " : "") +
                       scriptFile.string());
    }

    Outcome kxpatch(const std::string& arguments)
    {
        // Standard error goes to err.txt in the test's folder and is read back into the outcome
        // after the runner ends.
        return kx::test::runShell(std::string(KXPATCH) + " " + arguments, folder / "err.txt");
    }

    kx::test::TempFolder folder;
};

TEST_F(Kxpatch, DrivesAnExternalLikeAPatchAndPrintsEveryEventInOrder)
{
    // The trailing "# clipped to 10" is a script comment, while the quoted "#" reaches the probe
    // as a symbol and comes back bare on outlet 1.
    const Outcome result = run(R"(# drive the probe like a patch
new kxtest.probe @gain 2.5 @label "test probe"
get gain
set gain 20     # clipped to 10
get gain
set secret 1
set readonly 1
send echo hello 1 2.5 "two words" "#"
send getlabel
send frobnicate
bang 2 every 5
bang on scheduler
expect out frame 3
send boom
expect error second line
attrs
assist in 0
assist out 1
assist out 9
free
quit
)");
    EXPECT_EQ(result.status, 0) << result.err;
    // Gain is accepted with 0 and then read back as its clipped 10, while the hidden secret and
    // the read-only readonly are refused with -1; three frames come from bang 2 every 5 plus the
    // scheduler bang, each a matrix on outlet 0 followed by its frame count on outlet 1, and the
    // one matrix name is freed once, after free.
    EXPECT_EQ(result.out, R"(post[-] kxtest.probe loaded
get gain 2.5
set gain 0
get gain 10.
set secret -1
set readonly -1
out[1] echo hello 1 2.5 "two words" #
out[2] label "test probe"
error[kxtest.probe] doesn't understand "frobnicate"
out[0] jit_matrix u000000001 dim=3x2 planes=4 type=char
out[1] frame 1
out[0] jit_matrix u000000001 dim=3x2 planes=4 type=char
out[1] frame 2
out[0] jit_matrix u000000001 dim=3x2 planes=4 type=char
out[1] frame 3
error[kxtest.probe] boom
error[kxtest.probe] second line
attr count int32 "Probe" 1 0x8040000 visible "frame count"
attr gain float64 "Probe" 2 0x8040000 visible "gain factor"
attr label symbol "Probe" 3 0x8040000 visible "probe label"
attr mode int32 "Probe" 4 0x8040000 visible "probe mode"
attr vec float64 "Probe Extra" 1 0x8040000 visible "a vector"
attr secret int32 "Probe Extra" 2 0x8040300 hidden "system only"
attr readonly int32 "Probe Extra" 3 0x8040002 visible "read only"
assist in 0 (message) bang, echo, boom
assist out 1 (message) echoes
assist out 9
notify[jit_matrix] free u000000001
system[-] kxtest.probe quit
)");
}

TEST_F(Kxpatch, FailuresStopTheRunWithANonZeroStatus)
{
    // Each case gives a script, text its standard output must contain and text its standard error
    // must contain; an empty out is found at position 0 and so checks nothing about standard
    // output.
    const struct {
        const char* script;
        const char* out;
        const char* err;
    } cases[] = {
        {"new kxtest.nosuch 1\nbang\n", "error[-] kxhost: kxtest.nosuch: no such object", "could not create kxtest.nosuch"},
        {"new kxtest.probe\nbang\nexpect out frame 1\nexpect out frame 1\n", "out[1] frame 1",
         "line 4: expected out \"frame 1\" since the previous expect"},
        {"bang\n", "", "line 1: bang needs a box"},
        {"new kxtest.probe\nfrobnicate\n", "", "line 2: unknown command \"frobnicate\""},
        {"new kxtest.probe\nsave 0 nowhere.png\n", "", "no matrix was sent on outlet 0"},
        {"new kxtest.probe\nbang\nsave 0 nowhere.ply\n", "out[0] jit_matrix",
         "line 3: cannot save a char matrix of 4 planes as PLY"},
        {"new kxtest.probe\nbang\nsave 0 nowhere.png mm\n", "out[0] jit_matrix",
         "line 3: cannot save a char matrix of 4 planes as a millimetre PNG"},
        {"new kxtest.probe\nbang\nsave 0 nowhere.bmp\n", "out[0] jit_matrix",
         "line 3: cannot tell the format of nowhere.bmp"},
        {"new kxtest.probe\nsave 1 nowhere.json\n", "", "line 2: no dictionary was sent on outlet 1"},
        {"new kxtest.probe\nbang\nsave 0 nowhere.json\n", "out[0] jit_matrix",
         "line 3: no dictionary was sent on outlet 0"},
        {"new kxtest.probe\nsend senddict\nsave 2 nowhere.json\n", "out[1] dictionary",
         "line 3: no dictionary was sent on outlet 2"},
        {"new kxtest.probe\nsend senddict\nfree\nnew kxtest.probe\nsave 1 nowhere.json\n", "out[1] dictionary",
         "line 5: no dictionary was sent on outlet 1"},
        {"new kxtest.probe\nsend senddict\nsend senddict freed\nsave 1 nowhere.json\n", "out[1] dictionary",
         " sent on outlet 1 was not registered when it was sent"},
        {"new kxtest.probe\nsend senddict\nsave 1 nowhere.json mm\n", "out[1] dictionary",
         "line 3: \"mm\" writes a .png file, not nowhere.json"},
        {"new kxtest.probe\nsend senddict\nsave 1 no-such-folder/nowhere.json\n", "out[1] dictionary",
         "line 3: cannot write no-such-folder/nowhere.json"},
        {"sim disconnect 0000000000000000B7\n", "", "line 1: No simulated device has MxId 0000000000000000B7"},
    };
    for (const auto& c : cases) {
        // The trace names the script, so a failure says which case it came from.
        SCOPED_TRACE(c.script);
        const Outcome result = run(c.script);
        // Status 1 marks a run that stopped on a failure, whether in creating a box, an expect, a
        // command, a save or a sim command; an unreadable script gives 2 instead.
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

// A mistake in the script ends the run, and the message names what was wrong with it.
TEST_F(Kxpatch, ScriptMistakesSayWhatWasWrong)
{
    // Only standard error is checked here; the messages carry the script line and, for numbers,
    // the accepted range, so 99999999999, past the largest int, is refused as a count.
    const struct {
        const char* script;
        const char* err;
    } cases[] = {
        {"new kxtest.probe\nbang foo\n", "line 2: bad count \"foo\": expected a whole number from 0 to 2147483647"},
        {"new kxtest.probe\nbang 99999999999\n", "line 2: bad count \"99999999999\": expected a whole number"},
        {"new kxtest.probe\nbang every x\n", "line 2: bad interval \"x\": expected a whole number"},
        {"sleep abc\n", "line 1: bad time \"abc\": expected a whole number"},
        {"sleep -5\n", "line 1: bad time \"-5\": expected a whole number"},
        {"load\n", "line 1: usage: load PATH"},
        {"new kxtest.probe\nbang\nsave 0 depth.png m\n", "line 3: usage: save OUTLET FILE [mm]"},
        {"new kxtest.probe\nbang\nsave 0\n", "line 3: usage: save OUTLET FILE [mm]"},
        {"new kxtest.probe\nsend senddict\nsave 1 outputs.json mm mm\n", "line 3: usage: save OUTLET FILE [mm]"},
        {"sim step x\n", "line 1: bad tick count \"x\": expected a whole number from 1 to 2147483647"},
        {"load a b\n", "line 1: usage: load PATH"},
        {"new kxtest.probe\nget nosuch\n", "line 2: kxtest.probe has no attribute \"nosuch\""},
        {"new kxtest.probe\nset nosuch 1\n", "line 2: kxtest.probe has no attribute \"nosuch\""},
        {"frobnicate\n", "line 1: unknown command \"frobnicate\""},
        {"new kxtest.probe\nsend ;\n", "line 2: send: a message starts with a selector or a number, not \";\""},
        {"new kxtest.probe\nsend , echo\n", "line 2: send: a message starts with a selector or a number, not \",\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome result = run(c.script);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

// A script that cannot be read stops the run with the reason, before any external loads.
TEST_F(Kxpatch, AScriptThatCannotBeReadIsRefusedWithTheReasonBeforeAnyExternalLoads)
{
    const struct {
        std::string script;
        std::string reason;
    } cases[] = {
        {folder.path().string(), "it is a folder"},
        {(folder / "missing.kxp").string(), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Called without run so that the script path is exactly the folder or the missing file.
        const Outcome result = kxpatch(std::string("--external ") + KXTEST_PROBE_EXTERNAL + " " + c.script);
        EXPECT_EQ(result.status, 2);
        // Standard error must be this one line in full, and standard output must stay empty,
        // without even the probe's loaded post, which shows the external never loaded.
        EXPECT_EQ(result.err, "kxpatch: cannot read " + c.script + ": " + c.reason + "\n");
        EXPECT_EQ(result.out, "") << "nothing loaded";
    }
}

// The simulated cameras live in the runner's process, next to the external that opens them.
TEST_F(Kxpatch, SimCommandsDriveTheSimulatorInItsProcessAndSayWhatTheyDid)
{
    const Outcome result = run("new kxtest.probe\nsend echo before\nsim pose 0000000000000000A1 0 -12.5 90\n"
                               "sim disconnect 0000000000000000A1\n");
    EXPECT_EQ(result.status, 0) << result.err;
    // The sim lines come from the runner itself, in order among the box's outlet output, and
    // though the script never bangs, the run still ends with the probe's matrix being freed.
    EXPECT_EQ(result.out, "post[-] kxtest.probe loaded\nout[1] echo before\n"
                          "sim pose 0000000000000000A1: roll 0 pitch -12.5 yaw 90 degrees\n"
                          "sim disconnect 0000000000000000A1: unplugged\n"
                          "notify[jit_matrix] free u000000001\n");
}

TEST_F(Kxpatch, SavesTheMatrixAsItWasWhenSent)
{
    const auto png = folder.path() / "pixels.png";
    // The script is read from standard input here, and the bang after save must leave the file as
    // the first bang made it.
    const Outcome result = run("new kxtest.probe\nbang\nsave 0 " + png.string() + "\nbang\n", true);
    ASSERT_EQ(result.status, 0) << result.err;
    const cv::Mat image = cv::imread(png.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(image.type(), CV_8UC4);
    ASSERT_EQ(image.size(), cv::Size(3, 2));
    // the first bang wrote 10 + i into byte i: planes alpha, red, green, blue per cell
    EXPECT_EQ(image.at<cv::Vec4b>(0, 0), cv::Vec4b(13, 12, 11, 10));
    // Cell (1,2) is cell 5 of the 3-wide matrix, so its bytes are 20 to 23 holding 30 to 33; the
    // image library reads PNG channels as blue, green, red, alpha, which reverses them just as for
    // cell (0,0).
    EXPECT_EQ(image.at<cv::Vec4b>(1, 2), cv::Vec4b(33, 32, 31, 30));
}

// The file holds the dictionary's text as it was when sent, though the sender freed it at
// once and sent others since; any case of ".json" names a dictionary file.
TEST_F(Kxpatch, SavesTheDictionaryAsItWasWhenSent)
{
    const auto first = folder.path() / "first.json";
    const auto second = folder.path() / "second.JSON";
    // The first file is saved right after frame 1's dictionary; by the second save three bangs
    // have run and the last dictionary sent carries frame 3, though the one sent just before it
    // was freed as it was sent.
    const Outcome result = run("new kxtest.probe\nbang\nsend senddict\nsave 1 " + first.string() +
                               "\nbang\nsend senddict\nbang\nsend senddict freed\nsend senddict\nsave 1 " +
                               second.string() + "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    // A dictionary shows on outlet 1 as "dictionary" and a name beginning with u, right after the
    // frame count.
    EXPECT_NE(result.out.find("out[1] frame 1\nout[1] dictionary u"), std::string::npos) << result.out;
    const auto text = [](const std::filesystem::path& file) {
        std::stringstream content;
        // The whole file, trailing newline included, is read through its stream buffer.
        content << std::ifstream(file).rdbuf();
        return content.str();
    };
    EXPECT_EQ(text(first), "{\"probe\":{\"frame\":1}}\n");
    EXPECT_EQ(text(second), "{\"probe\":{\"frame\":3}}\n");
}

} // namespace
