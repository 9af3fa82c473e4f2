/*
 * Puts a oneVPL session and its decoder behind the MediaSession interface. openVplSession builds
 * one, runs InitEx and hands it out only when that succeeds. The decoder exists only from a
 * successful init until close or closeDecoder. Decoder calls made outside that span throw
 * std::logic_error instead of reaching the runtime, while session-level calls always go straight
 * to the session.
 */
#include "media/VplSession.h"

#include <vpl/mfxvideo++.h>

#include <optional>
#include <stdexcept>

namespace kx::media {
namespace {

class VplSession : public MediaSession {
public:
    VplSession() = default;
    VplSession(const VplSession&) = delete;
    VplSession& operator=(const VplSession&) = delete;
    // The decoder holds the session's handle and closes through it: it goes first.
    ~VplSession() override
    {
        decoder_.reset();
        session_.Close();
    }

    mfxStatus initEx(const mfxInitParam& parameters)
    {
        // The wrapper takes the parameters by value but not as const.
        mfxStatus status = session_.InitEx(parameters);
        // Without success there is no decoder, so decoder() refuses every decode call on this
        // session.
        if (status == MFX_ERR_NONE)
            decoder_.emplace(session_);
        return status;
    }

    mfxStatus queryVersion(mfxVersion& version) override { return session_.QueryVersion(&version); }

    mfxStatus joinSession(MediaSession& child) override
    {
        // Joining needs the other side's MFXVideoSession, which only this implementation holds.
        auto* other = dynamic_cast<VplSession*>(&child);
        if (other == nullptr)
            throw std::logic_error("a media runtime session can only join another of its kind");
        return session_.JoinSession(other->session_);
    }

    mfxStatus disjoinSession() override { return session_.DisjoinSession(); }

    mfxStatus close() override
    {
        // After close, decoder calls throw rather than use a closed session; nothing reopens it,
        // since only initEx builds a decoder.
        decoder_.reset();
        return session_.Close();
    }

    mfxStatus decodeHeader(mfxBitstream& bitstream, mfxVideoParam& parameters) override
    {
        return decoder().DecodeHeader(&bitstream, &parameters);
    }

    mfxStatus query(mfxVideoParam& in, mfxVideoParam& out) override { return decoder().Query(&in, &out); }

    mfxStatus queryIOSurf(mfxVideoParam& parameters, mfxFrameAllocRequest& request) override
    {
        return decoder().QueryIOSurf(&parameters, &request);
    }

    mfxStatus init(mfxVideoParam& parameters) override { return decoder().Init(&parameters); }

    mfxStatus decodeFrameAsync(mfxBitstream* bitstream, mfxFrameSurface1* work, mfxFrameSurface1** output,
                               mfxSyncPoint* sync) override
    {
        return decoder().DecodeFrameAsync(bitstream, work, output, sync);
    }

    mfxStatus syncOperation(mfxSyncPoint sync, mfxU32 waitMilliseconds) override
    {
        return session_.SyncOperation(sync, waitMilliseconds);
    }

    mfxStatus closeDecoder() override
    {
        if (!decoder_)
            return MFX_ERR_NOT_INITIALIZED;
        const mfxStatus status = decoder_->Close();
        // Reset even when Close fails, so a repeated call returns MFX_ERR_NOT_INITIALIZED rather
        // than closing twice.
        decoder_.reset();
        return status;
    }

private:
    MFXVideoDECODE& decoder()
    {
        if (!decoder_)
            throw std::logic_error("the media runtime session's decoder is closed");
        return *decoder_;
    }

    MFXVideoSession session_;
    std::optional<MFXVideoDECODE> decoder_;
};

} // namespace

OpenedSession openVplSession(const mfxInitParam& parameters)
{
    auto session = std::make_unique<VplSession>();
    OpenedSession opened;
    opened.status = session->initEx(parameters);
    // On failure the session is destroyed here, its destructor calling Close, and the caller
    // receives only the status.
    if (opened.status == MFX_ERR_NONE)
        opened.session = std::move(session);
    return opened;
}

} // namespace kx::media
