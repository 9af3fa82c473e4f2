// The hardware JPEG decoder over a runtime in memory: construction, the one-time set-up
// and its retry, the decode loop's answers, the surface pool and the closing order.
#include "media/IntelMediaDecoder.h"
#include "media/MalformedFrame.h"

#include "FakeMediaRuntime.h"
#include "FakeSource.h"
#include "support/ErrorText.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using kx::test::expectError;
using kx::test::FakeDecodeCall;
using kx::test::FakeMediaRuntime;
using kx::test::makeFrame;
using Events = std::vector<std::string>;
namespace fourcc = kx::media::fourcc;

// Encodes a solid BGR picture as JPEG and wraps its bytes as one 8-bit row tagged jpeg; the true
// argument copies the bytes, so the frame outlives the vector.
cv::UMatmeta jpegFrame(cv::Size size = {8, 4})
{
    std::vector<uchar> bytes;
    cv::imencode(".jpg", cv::Mat(size, CV_8UC3, cv::Scalar(30, 100, 200)), bytes);
    return makeFrame(cv::Mat(bytes, true).reshape(1, 1), fourcc::jpeg);
}

// Events from construction: session 0 opens, then sessions 1 and 2 open and each joins session 0.
const Events opened{"open 0", "open 1", "join 1 to 0", "open 2", "join 2 to 0"};
// Events from closing: every decoder first, then each joined session disjoined and closed in
// reverse order, and the parent last.
const Events closed{"close decoder 0", "close decoder 1", "close decoder 2", "disjoin 2", "close 2",
                    "disjoin 1",       "close 1",         "close 0"};

// Joins event lists in order, to spell out a whole expected history.
Events concat(std::initializer_list<Events> parts)
{
    Events all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each test gets a fresh fake runtime, whose recorded events start empty.
class IntelMediaDecoderTest : public ::testing::Test {
protected:
    FakeMediaRuntime runtime;
};

// Construction

TEST_F(IntelMediaDecoderTest, OpensThreeJoinedSessionsOfTheHardwareRuntime)
{
    // Construction alone opens and joins the three sessions; no header or decoder init happens
    // until the first decode.
    auto decoder = runtime.decoder();
    EXPECT_EQ(runtime.events(), opened);
    // The parameters of the last session opened: hardware via VAAPI, at least 1.16, no external
    // threads, GPU copy on, no extended parameters.
    const mfxInitParam init = runtime.lastInit();
    EXPECT_EQ(init.Implementation, MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI);
    EXPECT_EQ(init.Version.Major, 1);
    EXPECT_EQ(init.Version.Minor, 16);
    EXPECT_EQ(init.ExternalThreads, 0);
    EXPECT_EQ(init.GPUCopy, MFX_GPUCOPY_ON);
    EXPECT_EQ(init.NumExtParam, 0);
}

// Decoders close before the sessions they are bound to, joined sessions (disjoined first)
// before the parent; a failed construction closes what it opened in the same order.
TEST_F(IntelMediaDecoderTest, ClosesDecodersThenJoinedSessionsThenTheParent)
{
    // Dropping the decoder runs the whole closing order after the opening one.
    runtime.decoder().reset();
    EXPECT_EQ(runtime.events(), concat({opened, closed}));
}

// One construction failure: how to set the fake up, the expected message and the full event
// history.
struct ConstructionCase {
    const char* name;
    std::function<void(FakeMediaRuntime&)> arrange;
    std::string error;
    Events events;
};

TEST_F(IntelMediaDecoderTest, ConstructionFailuresNameTheirCause)
{
    // Open statuses are handed out one per session. A failure on the first open leaves nothing to
    // close; a failure on the third closes the two already opened in the normal order. A version
    // that cannot be queried, or is too old, is found after session 0 opens and before session 1
    // does.
    const ConstructionCase cases[] = {
        {"no runtime", [](FakeMediaRuntime& r) { r.openStatuses = {MFX_ERR_UNSUPPORTED}; },
         "unable to initialize Intel Media hardware acceleration: Unsupported feature", {}},
        {"the third session cannot open",
         [](FakeMediaRuntime& r) { r.openStatuses = {MFX_ERR_NONE, MFX_ERR_NONE, MFX_ERR_DEVICE_FAILED}; },
         "unable to initialize Intel Media hardware acceleration: Device operation failure",
         {"open 0", "open 1", "join 1 to 0", "close decoder 0", "close decoder 1", "disjoin 1", "close 1",
          "close 0"}},
        {"no version", [](FakeMediaRuntime& r) { r.queryVersionStatus = MFX_ERR_INVALID_HANDLE; },
         "unable to query Intel Media version", {"open 0", "close decoder 0", "close 0"}},
        {"too old", [](FakeMediaRuntime& r) { r.minor = 15; },
         "installed Intel Media version 1.15.0 is too old; require 1.16.0", {"open 0", "close decoder 0", "close 0"}},
        {"no joining", [](FakeMediaRuntime& r) { r.joinStatus = MFX_ERR_UNDEFINED_BEHAVIOR; },
         "unable to join Intel Media sessions: Undefined behavior",
         {"open 0", "open 1", "join 1 to 0", "close decoder 0", "close decoder 1", "disjoin 1", "close 1",
          "close 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runtime per case, so the fixture's events and statuses do not leak between
        // cases.
        FakeMediaRuntime fresh;
        c.arrange(fresh);
        expectError<std::runtime_error>([&] { fresh.decoder(); }, c.error);
        EXPECT_EQ(fresh.events(), c.events);
    }
}

TEST_F(IntelMediaDecoderTest, AcceptsTheRequiredVersionAndNewer)
{
    // 1.15 is refused while 2.0 is accepted, so the check compares major first, then minor.
    for (auto [major, minor] : {std::pair<mfxU16, mfxU16>{1, 16}, {1, 35}, {2, 0}, {2, 9}}) {
        FakeMediaRuntime fresh;
        fresh.major = major;
        fresh.minor = minor;
        EXPECT_NO_THROW(fresh.decoder()) << major << "." << minor;
    }
}

// Set-up and results

TEST_F(IntelMediaDecoderTest, DecodesIntoANewFrameOfTheTarget)
{
    auto decoder = runtime.decoder();
    cv::UMatmeta source = jpegFrame();
    // Metadata set on the source, all expected to be absent from the result.
    source.frameType = kx::media::FrameType::color;
    source.sequence = kx::media::SequenceNumber(7);
    source.time = std::chrono::microseconds(9);
    const cv::UMatmeta bgra = decoder->decode(source, fourcc::bgra);
    EXPECT_EQ(bgra.format, fourcc::bgra);
    // The decoded frame starts fresh: no stream type, sequence zero, time zero and no payload.
    EXPECT_EQ(bgra.frameType, kx::media::FrameType::none);
    EXPECT_EQ(bgra.sequence.count(), 0);
    EXPECT_EQ(bgra.time.count(), 0);
    EXPECT_FALSE(bgra.payload.has_value());
    ASSERT_EQ(bgra.image.size(), cv::Size(8, 4));
    ASSERT_EQ(bgra.image.type(), CV_8UC4);
    const cv::Mat pixels = bgra.image.getMat(cv::ACCESS_READ);
    // A pixel of the fake's pattern, read back as BGRA with full alpha.
    EXPECT_EQ(pixels.at<cv::Vec4b>(3, 7), cv::Vec4b(7, 3, 10, 255));

    // The pixels are a copy: the surface's next use leaves them alone.
    runtime.decodeFrame = [](const FakeDecodeCall& call) {
        const mfxStatus status = FakeMediaRuntime::writePattern(call);
        call.work->Data.B[0] = 99;
        return status;
    };
    EXPECT_EQ(decoder->decode(jpegFrame(), fourcc::bgra).image.getMat(cv::ACCESS_READ).at<cv::Vec4b>(0, 0)[0], 99);
    // Both calls used the same work surface, so the earlier result would show the 99 if it shared
    // its memory.
    EXPECT_EQ(runtime.workSurfaces()[0], runtime.workSurfaces()[1]);
    EXPECT_EQ(pixels.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 10, 255));
    // Set-up ran once: the header is read on session 0, then a decoder is initialised on each of
    // the three sessions.
    EXPECT_EQ(runtime.events(), concat({opened, {"header 0", "init 0", "init 1", "init 2"}}));
}

TEST_F(IntelMediaDecoderTest, DecodesYuy2AsTwoChannels)
{
    auto decoder = runtime.decoder();
    const cv::UMatmeta yuy2 = decoder->decode(jpegFrame(), fourcc::yuy2);
    EXPECT_EQ(yuy2.format, fourcc::yuy2);
    ASSERT_EQ(yuy2.image.type(), CV_8UC2);
    const cv::Mat pixels = yuy2.image.getMat(cv::ACCESS_READ);
    // YUY2 comes back as two bytes per pixel, read from the surface's Y channel and its
    // alternating U or V byte.
    EXPECT_EQ(pixels.at<cv::Vec2b>(2, 4), cv::Vec2b(20, 128));
    EXPECT_EQ(pixels.at<cv::Vec2b>(2, 5), cv::Vec2b(21, 64));
}

// The runtime rounds the crop of an odd width up to whole chroma pairs; the picture keeps
// the width its header gives.
TEST_F(IntelMediaDecoderTest, APictureKeepsItsOwnSize)
{
    // An odd width of 9 that the runtime reports back as a crop of 10.
    runtime.width = 9;
    runtime.decodeFrame = [](const FakeDecodeCall& call) {
        const mfxStatus status = FakeMediaRuntime::writePattern(call);
        call.work->Info.CropW = 10;
        return status;
    };
    EXPECT_EQ(runtime.decoder()->decode(jpegFrame({9, 4}), fourcc::bgra).image.size(), cv::Size(9, 4));
}

// The surfaces: the runtime's frame description, planes in one block, rows aligned to 32
// pixels, three times the runtime's suggestion.
TEST_F(IntelMediaDecoderTest, SurfacesFollowTheLayoutOfTheTarget)
{
    // Width 40 rounds up to a 64-pixel row; a suggestion of 2 gives 2 x 3 = 6 surfaces.
    runtime.width = 40;
    runtime.height = 20;
    runtime.suggested = 2;
    std::set<mfxFrameSurface1*> seen;
    runtime.decodeFrame = [&](const FakeDecodeCall& call) {
        // Every answer is MORE_SURFACE, so the loop visits each surface once before giving up.
        seen.insert(call.work);
        const mfxFrameSurface1& s = *call.work;
        EXPECT_EQ(s.Info.FourCC, MFX_FOURCC_RGB4);
        EXPECT_EQ(s.Info.ChromaFormat, MFX_CHROMAFORMAT_YUV444);
        EXPECT_EQ(s.Info.CropW, 40);
        // BGRA is one interleaved plane: G, R and A follow B at byte offsets 1, 2 and 3.
        EXPECT_EQ(s.Data.G, s.Data.B + 1);
        EXPECT_EQ(s.Data.R, s.Data.B + 2);
        EXPECT_EQ(s.Data.A, s.Data.B + 3);
        // 64 pixels x 4 bytes = 256 bytes per row; B starts on a 64-byte boundary.
        EXPECT_EQ(kx::media::surfacePitch(s.Data), 4u * 64u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.Data.B) % 64, 0u);
        return MFX_ERR_MORE_SURFACE;
    };
    auto decoder = runtime.decoder();
    EXPECT_TRUE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
    // Six distinct surfaces were tried, one for each in the pool.
    EXPECT_EQ(seen.size(), 6u);

    FakeMediaRuntime yuy2Runtime;
    yuy2Runtime.width = 40;
    yuy2Runtime.decodeFrame = [](const FakeDecodeCall& call) {
        const mfxFrameSurface1& s = *call.work;
        EXPECT_EQ(s.Info.FourCC, MFX_FOURCC_YUY2);
        EXPECT_EQ(s.Info.ChromaFormat, MFX_CHROMAFORMAT_YUV422);
        // YUY2 interleaves Y U Y V, so U is at offset 1 and V at offset 3 from Y; a row is 64 x 2
        // = 128 bytes.
        EXPECT_EQ(s.Data.U, s.Data.Y + 1);
        EXPECT_EQ(s.Data.V, s.Data.Y + 3);
        EXPECT_EQ(kx::media::surfacePitch(s.Data), 2u * 64u);
        return FakeMediaRuntime::writePattern(call);
    };
    EXPECT_FALSE(yuy2Runtime.decoder()->decode(jpegFrame(), fourcc::yuy2).image.empty());
}

// A runtime that suggests no surfaces still gets one per session.
TEST_F(IntelMediaDecoderTest, EverySessionGetsASurface)
{
    // With a suggestion of zero the pool still holds one surface per session, so the decode
    // succeeds.
    runtime.suggested = 0;
    EXPECT_FALSE(runtime.decoder()->decode(jpegFrame(), fourcc::bgra).image.empty());
}

// The bitstream is the frame's bytes as one complete frame, even from an image whose rows
// do not follow each other in memory.
TEST_F(IntelMediaDecoderTest, TheBitstreamIsTheFramesBytes)
{
    std::vector<uchar> bytes;
    cv::imencode(".jpg", cv::Mat(4, 8, CV_8UC3, cv::Scalar(1, 2, 3)), bytes);
    // Padding to an even count lets the bytes split into two equal rows.
    if (bytes.size() % 2 != 0)
        bytes.push_back(0); // after the end of image, where nothing reads
    // Two rows of half the bytes each, inside a wider image.
    const int half = static_cast<int>(bytes.size() / 2);
    // Five spare columns leave a gap after each row, so the region below is not continuous.
    cv::Mat wide(2, half + 5, CV_8UC1, cv::Scalar(0));
    std::copy(bytes.begin(), bytes.begin() + half, wide.ptr<uchar>(0));
    std::copy(bytes.begin() + half, bytes.end(), wide.ptr<uchar>(1));
    cv::UMatmeta source;
    source.image = wide(cv::Rect(0, 0, half, 2)).getUMat(cv::ACCESS_READ);
    ASSERT_FALSE(source.image.isContinuous());
    runtime.decodeFrame = [&](const FakeDecodeCall& call) {
        // The runtime must see exactly the JPEG bytes, their length as both data and capacity,
        // marked as a complete frame.
        EXPECT_EQ(call.bitstream->DataLength, bytes.size());
        EXPECT_EQ(call.bitstream->MaxLength, bytes.size());
        EXPECT_EQ(call.bitstream->DataFlag, MFX_BITSTREAM_COMPLETE_FRAME);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), call.bitstream->Data));
        return FakeMediaRuntime::writePattern(call);
    };
    EXPECT_FALSE(runtime.decoder()->decode(source, fourcc::bgra).image.empty());
    // One decode call: the gathered bitstream was enough for the whole frame.
    EXPECT_EQ(runtime.decodeCalls(), 1);
}

// A failed set-up is tried again by the next call, from the start.
TEST_F(IntelMediaDecoderTest, AFailedSetUpIsTriedAgain)
{
    // One set-up failure: the fake's setup, the first frame and target, the expected error and the
    // events up to it.
    struct Case {
        const char* name;
        std::function<void(FakeMediaRuntime&)> arrange;
        cv::UMatmeta first;
        kx::media::FourCC target;
        std::string error;
        Events calls; // after opening, up to the failure
    };
    const cv::UMatmeta notJpeg = makeFrame(cv::Mat(1, 40, CV_8UC1, cv::Scalar(0x20)), fourcc::jpeg);
    // Bytes that are no JPEG image fail with no runtime event recorded. Packed RGB is refused
    // after the header, before any query. When the second decoder refuses, the first one
    // initialised is closed again.
    const Case cases[] = {
        {"not a JPEG image", [](FakeMediaRuntime&) {}, notJpeg, fourcc::bgra,
         "Intel Media DecodeHeader() unrecognized input", {}},
        {"a header the runtime refuses",
         [](FakeMediaRuntime& r) { r.headerStatuses = {MFX_ERR_INVALID_VIDEO_PARAM}; }, jpegFrame(), fourcc::bgra,
         "Intel Media DecodeHeader(): Invalid video parameters", {"header 0"}},
        {"packed RGB", [](FakeMediaRuntime&) {}, jpegFrame(), fourcc::rgb, "Intel Media unsupported output rgb",
         {"header 0"}},
        {"a refused query", [](FakeMediaRuntime& r) { r.queryStatus = MFX_ERR_UNSUPPORTED; }, jpegFrame(),
         fourcc::bgra, "Intel Media Query(): Unsupported feature", {"header 0"}},
        {"a refused surface request", [](FakeMediaRuntime& r) { r.queryIOSurfStatus = MFX_ERR_INVALID_VIDEO_PARAM; },
         jpegFrame(), fourcc::bgra, "Intel Media QueryIOSurf(): Invalid video parameters", {"header 0"}},
        {"the second decoder refuses",
         [](FakeMediaRuntime& r) { r.initStatuses = {MFX_ERR_NONE, MFX_ERR_MEMORY_ALLOC}; }, jpegFrame(),
         fourcc::bgra, "Intel Media Init(): Failed to allocate memory",
         {"header 0", "init 0", "init 1", "close decoder 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMediaRuntime fresh;
        c.arrange(fresh);
        auto decoder = fresh.decoder();
        // Clears the opening events so only the first decode's events are compared.
        fresh.clearEvents();
        expectError<std::runtime_error>([&] { decoder->decode(c.first, c.target); }, c.error);
        EXPECT_EQ(fresh.events(), c.calls);
        // No set-up failure reaches the decode call itself.
        EXPECT_EQ(fresh.decodeCalls(), 0);

        // Clears the query statuses so the second attempt can succeed.
        fresh.queryStatus = MFX_ERR_NONE;
        fresh.queryIOSurfStatus = MFX_ERR_NONE;
        fresh.clearEvents();
        EXPECT_EQ(decoder->decode(jpegFrame(), fourcc::bgra).image.size(), cv::Size(8, 4));
        // The retry repeats the header and all three inits from the start, not from the step that
        // failed.
        EXPECT_EQ(fresh.events(), (Events{"header 0", "init 0", "init 1", "init 2"}));
    }
}

// The set-up fixes the layout; afterwards frames go to the runtime unchecked, and a call for
// another target is refused rather than answered with pixels of the first.
TEST_F(IntelMediaDecoderTest, TheFirstTargetStays)
{
    auto decoder = runtime.decoder();
    // The first call fixes YUY2 as the layout of every surface.
    ASSERT_FALSE(decoder->decode(jpegFrame(), fourcc::yuy2).image.empty());
    expectError<std::runtime_error>([&] { decoder->decode(jpegFrame(), fourcc::bgra); },
                                    "Intel Media unsupported output bgra");
    const cv::UMatmeta notJpeg = makeFrame(cv::Mat(1, 40, CV_8UC1, cv::Scalar(0x20)), fourcc::jpeg);
    // Bytes that set-up would have refused now reach the runtime unchecked: two decode calls in
    // all.
    EXPECT_FALSE(decoder->decode(notJpeg, fourcc::yuy2).image.empty());
    EXPECT_EQ(runtime.decodeCalls(), 2);
}

// The decode loop

TEST_F(IntelMediaDecoderTest, MoreSurfaceTakesTheNextFreeSurface)
{
    int calls = 0;
    runtime.decodeFrame = [&](const FakeDecodeCall& call) {
        // The first answer asks for another surface; the second call writes the picture.
        return ++calls == 1 ? MFX_ERR_MORE_SURFACE : FakeMediaRuntime::writePattern(call);
    };
    auto decoder = runtime.decoder();
    EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
    const auto work = runtime.workSurfaces();
    ASSERT_EQ(work.size(), 2u);
    // The second call was given a different surface from the first.
    EXPECT_NE(work[0], work[1]);

    // Both were given back: the next call starts at the first again.
    EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
    // After a call both surfaces are free again, so the third use is the first surface.
    EXPECT_EQ(runtime.workSurfaces()[2], work[0]);
}

TEST_F(IntelMediaDecoderTest, NoFreeSurfaceGivesAnEmptyFrame)
{
    // Every surface asks for another, so the pool runs out.
    runtime.decodeFrame = [](const FakeDecodeCall&) { return MFX_ERR_MORE_SURFACE; };
    auto decoder = runtime.decoder();
    const cv::UMatmeta nothing = decoder->decode(jpegFrame(), fourcc::bgra);
    EXPECT_TRUE(nothing.image.empty());
    EXPECT_EQ(nothing.format, fourcc::none);
    // Three decode calls, one per surface, before the empty frame with format none comes back.
    EXPECT_EQ(runtime.decodeCalls(), 3);

    // Clearing the override brings back the fake's normal answer, and the decoder works again.
    runtime.decodeFrame = nullptr;
    EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
}

// A surface the runtime still holds is not handed out again until it lets go.
TEST_F(IntelMediaDecoderTest, SurfacesLockedByTheRuntimeAreSkipped)
{
    mfxFrameSurface1* held = nullptr;
    runtime.decodeFrame = [&](const FakeDecodeCall& call) {
        if (held == nullptr) {
            held = call.work;
            // The runtime keeps the first surface it was given by marking it locked.
            held->Data.Locked = 1;
        }
        return FakeMediaRuntime::writePattern(call);
    };
    auto decoder = runtime.decoder();
    EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
    EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
    // While locked, that surface is skipped and another is used.
    EXPECT_NE(runtime.workSurfaces()[1], held);

    held->Data.Locked = 0;
    EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
    // Once unlocked, it is the first choice again.
    EXPECT_EQ(runtime.workSurfaces()[2], held);
}

TEST_F(IntelMediaDecoderTest, ABusyDeviceIsAskedAgain)
{
    int calls = 0;
    runtime.decodeFrame = [&](const FakeDecodeCall& call) {
        // Three busy answers, then a picture: the fourth call succeeds.
        return ++calls <= 3 ? MFX_WRN_DEVICE_BUSY : FakeMediaRuntime::writePattern(call);
    };
    auto decoder = runtime.decoder();
    EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
    EXPECT_EQ(runtime.decodeCalls(), 4);
    const auto work = runtime.workSurfaces();
    // A busy device is retried on the same surface rather than on the next one.
    EXPECT_EQ(std::set<mfxFrameSurface1*>(work.begin(), work.end()).size(), 1u) << "the same surface each time";
}

// A wait that runs out is repeated: the bitstream was consumed and is not submitted again.
TEST_F(IntelMediaDecoderTest, ASlowFrameIsWaitedForAgain)
{
    // Two waits run out before the third succeeds.
    runtime.syncStatuses = {MFX_WRN_IN_EXECUTION, MFX_WRN_IN_EXECUTION};
    auto decoder = runtime.decoder();
    EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
    EXPECT_EQ(runtime.decodeCalls(), 1);
    // Only the wait is repeated: one decode call, three sync calls.
    EXPECT_EQ(runtime.syncCalls(), 3);
}

// What the loop makes of the runtime's answers that end a call with an error.
TEST_F(IntelMediaDecoderTest, AnswersThatEndTheCall)
{
    // A decode answer or a list of wait answers, the expected error, and how many decode calls are
    // made before it.
    struct Case {
        const char* name;
        std::function<mfxStatus(const FakeDecodeCall&)> decode;
        std::deque<mfxStatus> sync;
        std::string error;
        int decodeCalls;
    };
    // Writes the picture, then flags it corrupted with the given bits, which the error shows in
    // hex.
    const auto corrupted = [](mfxU16 flags) {
        return [flags](const FakeDecodeCall& call) {
            const mfxStatus status = FakeMediaRuntime::writePattern(call);
            call.work->Data.Corrupted = flags;
            return status;
        };
    };
    // A device still busy after six calls ends the call, where three busy answers were retried;
    // three waits that run out end it, where two were waited past. MORE_DATA ends it because the
    // bitstream is always a complete frame, and NONE or a warning with no surface counts as an
    // unexpected exit.
    const Case cases[] = {
        {"a device that stays busy", [](const FakeDecodeCall&) { return MFX_WRN_DEVICE_BUSY; }, {},
         "Intel Media decode unexpected exit: The hardware acceleration device is busy", 6},
        {"a frame that never finishes", FakeMediaRuntime::writePattern,
         {MFX_WRN_IN_EXECUTION, MFX_WRN_IN_EXECUTION, MFX_WRN_IN_EXECUTION},
         "Intel Media decode unexpected exit: The previous asynchronous operation is in execution", 1},
        {"a corrupted frame", corrupted(MFX_CORRUPTION_MAJOR), {}, "Intel Media decode frame corrupted: 0x2", 1},
        {"a frame with a corrupted reference", corrupted(MFX_CORRUPTION_REFERENCE_FRAME), {},
         "Intel Media decode frame corrupted: 0x10", 1},
        {"more data for a whole frame", [](const FakeDecodeCall&) { return MFX_ERR_MORE_DATA; }, {},
         "Intel Media decode fatal error: Expect more data at input", 1},
        {"a lost device", [](const FakeDecodeCall&) { return MFX_ERR_DEVICE_LOST; }, {},
         "Intel Media decode fatal error: Lost the hardware acceleration device", 1},
        {"a failed wait", FakeMediaRuntime::writePattern, {MFX_ERR_ABORTED},
         "Intel Media decode fatal error: Operation aborted", 1},
        {"success without a frame", [](const FakeDecodeCall&) { return MFX_ERR_NONE; }, {},
         "Intel Media decode unexpected exit: No error", 1},
        {"a warning without a frame", [](const FakeDecodeCall&) { return MFX_WRN_VIDEO_PARAM_CHANGED; }, {},
         "Intel Media unhandled state: The video parameters are changed during decoding", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMediaRuntime fresh;
        fresh.decodeFrame = c.decode;
        fresh.syncStatuses = c.sync;
        auto decoder = fresh.decoder();
        expectError<std::runtime_error>([&] { decoder->decode(jpegFrame(), fourcc::bgra); }, c.error);
        EXPECT_EQ(fresh.decodeCalls(), c.decodeCalls);

        // The session and surfaces were given back.
        fresh.decodeFrame = nullptr;
        fresh.syncStatuses.clear();
        EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
        // The retry after the error starts on the first surface, so none was left taken.
        EXPECT_EQ(fresh.workSurfaces().back(), fresh.workSurfaces().front());
    }
}

// Bytes that are no JPEG image, end too soon or decode corrupted are the frame's fault,
// named by its stream, and cost that frame alone; the runtime's and the device's own
// failures are not.
TEST_F(IntelMediaDecoderTest, WhatTheBytesCauseIsTheFramesFault)
{
    // One case: the first frame, the decode answer, and whether MalformedFrame is expected rather
    // than a plain runtime_error.
    struct Case {
        const char* name;
        cv::UMatmeta first;
        std::function<mfxStatus(const FakeDecodeCall&)> decode;
        bool frames; // the frame's fault
    };
    const auto corrupted = [](const FakeDecodeCall& call) {
        const mfxStatus status = FakeMediaRuntime::writePattern(call);
        call.work->Data.Corrupted = MFX_CORRUPTION_MAJOR;
        return status;
    };
    const Case cases[] = {
        {"no JPEG image first",
         makeFrame(cv::Mat(1, 40, CV_8UC1, cv::Scalar(0x20)), fourcc::jpeg, kx::media::FrameType::ir), nullptr, true},
        {"a corrupted frame", jpegFrame(), corrupted, true},
        {"more data for a whole frame", jpegFrame(), [](const FakeDecodeCall&) { return MFX_ERR_MORE_DATA; }, true},
        {"a lost device", jpegFrame(), [](const FakeDecodeCall&) { return MFX_ERR_DEVICE_LOST; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMediaRuntime fresh;
        fresh.decodeFrame = c.decode;
        auto decoder = fresh.decoder();
        // Any error type other than the two caught fails the test.
        try {
            decoder->decode(c.first, fourcc::bgra);
            ADD_FAILURE() << "no error";
        } catch (const kx::media::MalformedFrame& e) {
            EXPECT_TRUE(c.frames) << e.what();
            // The exception names the stream of the frame that caused it.
            EXPECT_EQ(e.stream(), c.first.frameType);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.frames) << e.what();
        }
        fresh.decodeFrame = nullptr;
        // After either kind of failure the decoder still decodes the next frame.
        EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty()) << "the next frame decodes";
    }
}

// A warning with a frame counts as success; a surface of a layout the decoder did not ask
// for is refused by name.
TEST_F(IntelMediaDecoderTest, TheOutputSurfaceDecides)
{
    runtime.decodeFrame = [](const FakeDecodeCall& call) {
        FakeMediaRuntime::writePattern(call);
        // A warning with a written surface counts as success and is synced once.
        return MFX_WRN_VIDEO_PARAM_CHANGED;
    };
    auto decoder = runtime.decoder();
    EXPECT_FALSE(decoder->decode(jpegFrame(), fourcc::bgra).image.empty());
    EXPECT_EQ(runtime.syncCalls(), 1);

    mfxU32 surfaceFormat = MFX_FOURCC_NV12;
    runtime.decodeFrame = [&](const FakeDecodeCall& call) {
        const mfxStatus status = FakeMediaRuntime::writePattern(call);
        // The runtime reports a layout other than the one set up.
        call.work->Info.FourCC = surfaceFormat;
        return status;
    };
    expectError<std::runtime_error>([&] { decoder->decode(jpegFrame(), fourcc::bgra); },
                                    "Intel Media unsupported output surface nv12");
    // A layout with no matching FourCC fails with invalid_argument, not with the
    // unsupported-surface message.
    surfaceFormat = MFX_FOURCC_P010;
    expectError<std::invalid_argument>([&] { decoder->decode(jpegFrame(), fourcc::bgra); }, "invalid fourcc");
}

} // namespace
