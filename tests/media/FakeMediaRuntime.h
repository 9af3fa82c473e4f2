// A media runtime in memory: it opens sessions for the decoder and answers each call as the
// test sets it up, so that the answers a real runtime seldom gives can be tested. It
// records the calls that open, join, set up and close, and the surfaces each decode is
// handed. Its default decode writes a pattern (RGB4: B = x, G = y, R 10, A 255; YUY2: Y =
// x + 16, U 128, V 64) into the work surface and returns it, synchronised.
#pragma once

#include "media/IntelMediaDecoder.h"
#include "media/MediaOutputFormat.h"
#include "media/MediaSession.h"

#include <fmt/format.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kx::test {

class FakeMediaRuntime;

// One call of DecodeFrameAsync: what the decoder handed over and what the fake answers.
struct FakeDecodeCall {
    // Index of the decoding session, counted from 0 in open order.
    int session;
    mfxBitstream* bitstream;
    mfxFrameSurface1* work;
    // Where the decode writes the finished surface and its sync point.
    mfxFrameSurface1** output;
    mfxSyncPoint* sync;
};

class FakeMediaRuntime {
public:
    // Answers of the next calls, taken in order; once a list is empty the call succeeds.
    std::deque<mfxStatus> openStatuses;
    std::deque<mfxStatus> headerStatuses;
    std::deque<mfxStatus> initStatuses;
    std::deque<mfxStatus> syncStatuses;
    // Fixed answers that are never used up; by default query and queryIOSurf succeed with a
    // partial-acceleration warning.
    mfxStatus queryVersionStatus = MFX_ERR_NONE;
    mfxStatus joinStatus = MFX_ERR_NONE;
    mfxStatus queryStatus = MFX_WRN_PARTIAL_ACCELERATION;
    mfxStatus queryIOSurfStatus = MFX_WRN_PARTIAL_ACCELERATION;
    // The version queryVersion reports, whatever status it returns.
    mfxU16 major = 1;
    mfxU16 minor = 35;
    // The picture the header describes, and the surfaces the runtime suggests per decoder.
    mfxU16 width = 8;
    mfxU16 height = 4;
    // Given as both the suggested and the minimum surface count.
    mfxU16 suggested = 1;
    // Replaces the default decode when set; called from the decoding threads.
    std::function<mfxStatus(const FakeDecodeCall&)> decodeFrame;

    // The opener captures this, so the runtime must outlive every decoder made from it.
    kx::media::MediaSessionOpener opener()
    {
        return [this](const mfxInitParam& parameters) { return open(parameters); };
    }

    // A decoder over this runtime, with short waits.
    std::unique_ptr<kx::media::IntelMediaDecoder> decoder(kx::media::MediaWaits waits = shortWaits())
    {
        return std::make_unique<kx::media::IntelMediaDecoder>(opener(), waits);
    }

    // Pauses of 1 microsecond, at most 5 busy pauses and 3 sync waits, so failure paths end
    // quickly.
    static kx::media::MediaWaits shortWaits()
    {
        kx::media::MediaWaits waits;
        waits.busyPause = std::chrono::microseconds(1);
        waits.busyPauses = 5;
        waits.syncWaits = 3;
        return waits;
    }

    std::vector<std::string> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<mfxFrameSurface1*> workSurfaces() const
    {
        std::lock_guard lock(mutex_);
        return work_;
    }
    // One per decodeFrameAsync, since each call records its work surface.
    int decodeCalls() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(work_.size());
    }
    int syncCalls() const
    {
        std::lock_guard lock(mutex_);
        return syncCalls_;
    }
    // Parameters of the latest open, recorded even when that open is made to fail.
    mfxInitParam lastInit() const
    {
        std::lock_guard lock(mutex_);
        return init_;
    }
    void clearEvents()
    {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // The default decode.
    static mfxStatus writePattern(const FakeDecodeCall& call)
    {
        mfxFrameSurface1& surface = *call.work;
        // Rows are pitch bytes apart; RGB4 pixels take 4 bytes and the other layout 2, Y then U or
        // V by column, so x 3 gives Y 19 and V 64.
        const mfxU32 pitch = kx::media::surfacePitch(surface.Data);
        for (int y = 0; y < surface.Info.CropH; ++y) {
            for (int x = 0; x < surface.Info.CropW; ++x) {
                if (surface.Info.FourCC == MFX_FOURCC_RGB4) {
                    mfxU8* pixel = surface.Data.B + y * pitch + x * 4;
                    pixel[0] = static_cast<mfxU8>(x);
                    pixel[1] = static_cast<mfxU8>(y);
                    pixel[2] = 10;
                    pixel[3] = 255;
                } else {
                    mfxU8* pixel = surface.Data.Y + y * pitch + x * 2;
                    pixel[0] = static_cast<mfxU8>(x + 16);
                    pixel[1] = x % 2 == 0 ? 128 : 64;
                }
            }
        }
        // Marks the surface undamaged, returns the work surface as output and uses its address as
        // the sync point, which the fake's syncOperation never reads.
        surface.Data.Corrupted = 0;
        *call.output = call.work;
        *call.sync = reinterpret_cast<mfxSyncPoint>(call.work);
        return MFX_ERR_NONE;
    }

private:
    class Session : public kx::media::MediaSession {
    public:
        Session(FakeMediaRuntime& runtime, int index) : runtime_(runtime), index_(index) {}
        mfxStatus queryVersion(mfxVersion& version) override
        {
            version.Major = runtime_.major;
            version.Minor = runtime_.minor;
            return runtime_.queryVersionStatus;
        }
        mfxStatus joinSession(MediaSession& child) override
        {
            // Logs the child index, then the parent index, for example join 1 to 0.
            runtime_.record(fmt::format("join {} to {}", static_cast<Session&>(child).index_, index_));
            return runtime_.joinStatus;
        }
        // record always returns MFX_ERR_NONE, so disjoin and both closes always succeed.
        mfxStatus disjoinSession() override { return runtime_.record(fmt::format("disjoin {}", index_)); }
        mfxStatus close() override { return runtime_.record(fmt::format("close {}", index_)); }
        mfxStatus decodeHeader(mfxBitstream&, mfxVideoParam& parameters) override
        {
            runtime_.record(fmt::format("header {}", index_));
            const mfxStatus status = runtime_.next(runtime_.headerStatuses);
            if (status == MFX_ERR_NONE) {
                mfxFrameInfo& info = parameters.mfx.FrameInfo;
                info.FourCC = MFX_FOURCC_NV12;
                info.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
                // Sizes are rounded up to a multiple of 16, so 8 by 4 gives 16 by 16, while the
                // crop keeps the real picture.
                info.Width = static_cast<mfxU16>((runtime_.width + 15) & ~15);
                info.Height = static_cast<mfxU16>((runtime_.height + 15) & ~15);
                info.CropW = runtime_.width;
                info.CropH = runtime_.height;
            }
            return status;
        }
        mfxStatus query(mfxVideoParam&, mfxVideoParam&) override { return runtime_.queryStatus; }
        mfxStatus queryIOSurf(mfxVideoParam& parameters, mfxFrameAllocRequest& request) override
        {
            request.Info = parameters.mfx.FrameInfo;
            request.NumFrameSuggested = runtime_.suggested;
            request.NumFrameMin = runtime_.suggested;
            return runtime_.queryIOSurfStatus;
        }
        mfxStatus init(mfxVideoParam&) override
        {
            runtime_.record(fmt::format("init {}", index_));
            return runtime_.next(runtime_.initStatuses);
        }
        mfxStatus decodeFrameAsync(mfxBitstream* bitstream, mfxFrameSurface1* work, mfxFrameSurface1** output,
                                   mfxSyncPoint* sync) override
        {
            runtime_.recordWork(work);
            const FakeDecodeCall call{index_, bitstream, work, output, sync};
            // A set decodeFrame replaces the pattern entirely; the work surface is recorded either
            // way.
            return runtime_.decodeFrame ? runtime_.decodeFrame(call) : writePattern(call);
        }
        mfxStatus syncOperation(mfxSyncPoint, mfxU32) override
        {
            // Counting and taking the next status share one lock; calling next here would lock the
            // same mutex twice.
            std::lock_guard lock(runtime_.mutex_);
            ++runtime_.syncCalls_;
            if (runtime_.syncStatuses.empty())
                return MFX_ERR_NONE;
            const mfxStatus status = runtime_.syncStatuses.front();
            runtime_.syncStatuses.pop_front();
            return status;
        }
        mfxStatus closeDecoder() override { return runtime_.record(fmt::format("close decoder {}", index_)); }

    private:
        FakeMediaRuntime& runtime_;
        int index_;
    };

    // Session indexes advance only on a successful open, so a failed open leaves no event and
    // takes no index.
    kx::media::OpenedSession open(const mfxInitParam& parameters)
    {
        std::lock_guard lock(mutex_);
        init_ = parameters;
        kx::media::OpenedSession opened;
        if (!openStatuses.empty()) {
            opened.status = openStatuses.front();
            openStatuses.pop_front();
        }
        if (opened.status == MFX_ERR_NONE) {
            opened.session = std::make_unique<Session>(*this, opened_);
            events_.push_back(fmt::format("open {}", opened_++));
        }
        return opened;
    }

    mfxStatus next(std::deque<mfxStatus>& statuses)
    {
        std::lock_guard lock(mutex_);
        if (statuses.empty())
            return MFX_ERR_NONE;
        const mfxStatus status = statuses.front();
        statuses.pop_front();
        return status;
    }

    mfxStatus record(std::string event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        return MFX_ERR_NONE;
    }

    void recordWork(mfxFrameSurface1* work)
    {
        std::lock_guard lock(mutex_);
        work_.push_back(work);
    }

    // Mutable so const readers can lock; every field below is touched only under it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<mfxFrameSurface1*> work_;
    int syncCalls_ = 0;
    int opened_ = 0;
    mfxInitParam init_{};
};

} // namespace kx::test
