#include "media/IntelMediaDecoder.h"

#include "media/JpegCheck.h"
#include "media/MalformedFrame.h"
#include "media/MediaOutputFormat.h"
#include "media/MediaStatus.h"
#include "media/VplSession.h"
#include "utility/Semver.h"

#include <fmt/format.h>

#include <vpl/mfxjpeg.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kx::media {
namespace {

// Any hardware adapter, through VA-API on Linux; the runtime decodes where it can.
constexpr mfxIMPL implementation = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI;
constexpr mfxU16 requiredMajor = 1;
constexpr mfxU16 requiredMinor = 16;
constexpr mfxU32 syncWaitMilliseconds = 100;

[[noreturn]] void fail(const char* format, mfxStatus status)
{
    throw std::runtime_error(fmt::format(fmt::runtime(format), mediaStatusText(status)));
}

// Accepts success and the runtime's note that part of the work runs in software.
void expectAccepted(mfxStatus status, const char* format)
{
    if (status != MFX_ERR_NONE && status != MFX_WRN_PARTIAL_ACCELERATION)
        fail(format, status);
}

mfxInitParam initParameters()
{
    mfxInitParam parameters{};
    parameters.Implementation = implementation;
    parameters.Version.Major = requiredMajor;
    parameters.Version.Minor = requiredMinor;
    parameters.ExternalThreads = 0;
    parameters.GPUCopy = MFX_GPUCOPY_ON;
    return parameters;
}

mfxVideoParam initialVideoParameters()
{
    mfxVideoParam parameters{};
    parameters.AsyncDepth = 1;
    parameters.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    return parameters;
}

std::unique_ptr<MediaSession> openSession(const MediaSessionOpener& open)
{
    OpenedSession opened = open(initParameters());
    if (opened.status != MFX_ERR_NONE || !opened.session)
        fail("unable to initialize Intel Media hardware acceleration: {}",
             opened.status != MFX_ERR_NONE ? opened.status : MFX_ERR_NULL_PTR);
    return std::move(opened.session);
}

void checkVersion(MediaSession& session)
{
    mfxVersion version{};
    if (session.queryVersion(version) != MFX_ERR_NONE)
        throw std::runtime_error("unable to query Intel Media version");
    const semver::version installed(version.Major, version.Minor, 0);
    const semver::version required(requiredMajor, requiredMinor, 0);
    if (installed < required)
        throw std::runtime_error(
            fmt::format("installed Intel Media version {} is too old; require {}", installed, required));
}

// Bytes of a frame's image as one run; a copy when its rows do not follow each other.
cv::Mat contiguousBytes(const cv::UMatmeta& source)
{
    const cv::Mat mapped = source.image.getMat(cv::ACCESS_READ);
    return mapped.isContinuous() ? mapped : mapped.clone();
}

// A copy of the output surface's picture, in a new image of the caller's usage. The
// runtime rounds the crop of a picture of odd width up to whole chroma samples; the copy
// keeps to the picture's own size.
cv::UMatmeta copyOut(const mfxFrameSurface1& surface, cv::Size picture, cv::UMatUsageFlags usage)
{
    const mfxFrameInfo& info = surface.Info;
    int type = 0;
    const mfxU8* start = nullptr;
    std::size_t pixelBytes = 0;
    if (info.FourCC == MFX_FOURCC_RGB4) {
        type = CV_8UC4;
        start = surface.Data.B;
        pixelBytes = 4;
    } else if (info.FourCC == MFX_FOURCC_YUY2) {
        type = CV_8UC2;
        start = surface.Data.Y;
        pixelBytes = 2;
    } else {
        throw std::runtime_error(fmt::format("Intel Media unsupported output surface {}", FourCC(info.FourCC)));
    }
    const std::size_t pitch = surfacePitch(surface.Data);
    const mfxU8* origin = start + std::size_t{info.CropY} * pitch + std::size_t{info.CropX} * pixelBytes;
    const int width = std::min<int>(info.CropW, picture.width);
    const int height = std::min<int>(info.CropH, picture.height);
    // A view of the runtime's pixels; the only copy is the one into the result.
    const cv::Mat view(height, width, type, const_cast<mfxU8*>(origin), pitch);
    cv::UMatmeta result;
    result.image = cv::UMat(view.size(), type, usage);
    view.copyTo(result.image);
    return result;
}

} // namespace

IntelMediaDecoder::IntelMediaDecoder() : IntelMediaDecoder(openVplSession) {}

IntelMediaDecoder::IntelMediaDecoder(const MediaSessionOpener& open, MediaWaits waits) : waits_(waits)
{
    // Each session is in its slot before it is checked, so that a failure closes it with the
    // others, in the slots' order.
    for (std::size_t i = 0; i < SessionSlots::count; ++i) {
        sessions_.put(i, openSession(open));
        checkVersion(sessions_.at(i));
        if (i > 0) {
            const mfxStatus status = sessions_.at(0).joinSession(sessions_.at(i));
            if (status != MFX_ERR_NONE)
                fail("unable to join Intel Media sessions: {}", status);
        }
    }
    parameters_ = initialVideoParameters();
}

// The sessions close their decoders and themselves before the surfaces go (member order).
IntelMediaDecoder::~IntelMediaDecoder() = default;

cv::UMatmeta IntelMediaDecoder::decode(cv::UMatmeta source, FourCC target)
{
    const cv::Mat bytes = contiguousBytes(source);
    const std::size_t size = bytes.total() * bytes.elemSize();
    if (size > std::numeric_limits<mfxU32>::max())
        throw std::runtime_error(fmt::format("Intel Media bitstream of {} bytes is too large", size));
    mfxBitstream bitstream{};
    // The runtime reads the bitstream and never writes it.
    bitstream.Data = const_cast<mfxU8*>(bytes.ptr<mfxU8>());
    bitstream.DataLength = static_cast<mfxU32>(size);
    bitstream.MaxLength = static_cast<mfxU32>(size);
    bitstream.DataFlag = MFX_BITSTREAM_COMPLETE_FRAME;

    setUpOnce_.call([&] { setUp(bitstream, {bytes.ptr<mfxU8>(), size}, source.frameType, target); });
    // The surfaces hold the layout of the first target: pixels of another would be
    // mislabelled.
    if (target != target_)
        throw std::runtime_error(fmt::format("Intel Media unsupported output {}", target));

    const SessionSlots::Lease lease = sessions_.take();
    cv::UMatmeta result = decodeWith(lease.session(), bitstream, source.frameType, source.image.usageFlags);
    if (!result.image.empty())
        result.format = target;
    return result;
}

void IntelMediaDecoder::setUp(mfxBitstream& bitstream, std::span<const mfxU8> bytes, FrameType stream,
                              const FourCC& target)
{
    const std::optional<JpegFrameHeader> frame = findJpegFrameHeader(bytes);
    if (!frame)
        throw MalformedFrame(stream, "Intel Media DecodeHeader() unrecognized input");
    mfxVideoParam parameters = initialVideoParameters();
    parameters.mfx.CodecId = MFX_CODEC_JPEG;
    const mfxStatus header = sessions_.at(0).decodeHeader(bitstream, parameters);
    if (header != MFX_ERR_NONE)
        fail("Intel Media DecodeHeader(): {}", header);

    const MediaOutputFormat format = mediaOutputFormat(target);
    parameters.mfx.FrameInfo.FourCC = format.fourcc;
    parameters.mfx.FrameInfo.ChromaFormat = format.chromaFormat;
    expectAccepted(sessions_.at(0).query(parameters, parameters), "Intel Media Query(): {}");
    mfxFrameAllocRequest request{};
    expectAccepted(sessions_.at(0).queryIOSurf(parameters, request), "Intel Media QueryIOSurf(): {}");
    initDecoders(parameters);
    try {
        // Enough for each session to hold as many surfaces as the runtime suggests (at
        // least one, so that a runtime that suggests none still gets surfaces).
        const std::size_t perSession = std::max<std::size_t>(request.NumFrameSuggested, 1);
        surfaces_.allocate(parameters.mfx.FrameInfo, request.Info.Width, request.Info.Height, format.bitsPerPixel,
                           perSession * SessionSlots::count);
    } catch (...) {
        for (std::size_t i = 0; i < SessionSlots::count; ++i)
            sessions_.at(i).closeDecoder();
        throw;
    }
    parameters_ = parameters;
    target_ = target;
    picture_ = cv::Size(frame->width, frame->height);
}

// Every decoder is set up alike; when one refuses, those already set up are closed again so
// that the next call's set-up starts from closed decoders.
void IntelMediaDecoder::initDecoders(mfxVideoParam& parameters)
{
    for (std::size_t i = 0; i < SessionSlots::count; ++i) {
        const mfxStatus status = sessions_.at(i).init(parameters);
        if (status != MFX_ERR_NONE && status != MFX_WRN_PARTIAL_ACCELERATION) {
            for (std::size_t j = 0; j < i; ++j)
                sessions_.at(j).closeDecoder();
            fail("Intel Media Init(): {}", status);
        }
    }
}

// A submitted frame is waited for until it is done; a wait that runs out is repeated, since
// the bitstream is consumed and cannot be submitted again.
mfxStatus IntelMediaDecoder::synchronise(MediaSession& session, mfxSyncPoint sync) const
{
    mfxStatus status = session.syncOperation(sync, syncWaitMilliseconds);
    for (int wait = 1; status == MFX_WRN_IN_EXECUTION && wait < waits_.syncWaits; ++wait)
        status = session.syncOperation(sync, syncWaitMilliseconds);
    if (status == MFX_WRN_IN_EXECUTION)
        fail("Intel Media decode unexpected exit: {}", status);
    return status;
}

cv::UMatmeta IntelMediaDecoder::decodeWith(MediaSession& session, mfxBitstream& bitstream, FrameType stream,
                                           cv::UMatUsageFlags usage)
{
    SurfacePool::Lease surfaces(surfaces_);
    mfxFrameSurface1* work = nullptr;
    mfxStatus status = MFX_ERR_MORE_SURFACE;
    int pauses = 0;
    for (;;) {
        if (status == MFX_ERR_MORE_SURFACE) {
            work = surfaces.take();
            if (work == nullptr)
                return {};
        } else if (status == MFX_ERR_MORE_DATA) {
            throw std::runtime_error("Intel Media error MFX_ERR_MORE_DATA yet given whole frame");
        } else if (status == MFX_WRN_IN_EXECUTION || status == MFX_WRN_DEVICE_BUSY) {
            if (++pauses > waits_.busyPauses)
                fail("Intel Media decode unexpected exit: {}", status);
            std::this_thread::sleep_for(waits_.busyPause);
        } else if (status <= MFX_ERR_NONE) {
            fail("Intel Media decode unexpected exit: {}", status);
        } else {
            fail("Intel Media unhandled state: {}", status);
        }

        mfxFrameSurface1* output = nullptr;
        mfxSyncPoint sync = nullptr;
        status = session.decodeFrameAsync(&bitstream, work, &output, &sync);
        if (status == MFX_ERR_MORE_SURFACE || status == MFX_WRN_DEVICE_BUSY)
            continue;
        if (status > MFX_ERR_NONE && sync != nullptr)
            status = MFX_ERR_NONE;
        if (status == MFX_ERR_NONE && sync != nullptr)
            status = synchronise(session, sync);
        if (output != nullptr && output->Data.Corrupted != 0)
            throw MalformedFrame(stream,
                                 fmt::format("Intel Media decode frame corrupted: {:#x}", output->Data.Corrupted));
        // Given a whole frame, a runtime that asks for more has a bitstream that ends too soon.
        if (status == MFX_ERR_MORE_DATA)
            throw MalformedFrame(stream, fmt::format("Intel Media decode fatal error: {}", mediaStatusText(status)));
        if (status < MFX_ERR_NONE)
            fail("Intel Media decode fatal error: {}", status);
        if (status > MFX_ERR_NONE || output == nullptr)
            continue;
        return copyOut(*output, picture_, usage);
    }
}

} // namespace kx::media
