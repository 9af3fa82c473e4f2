// One session of Intel's media runtime with the decoder bound to it: the calls the JPEG
// decoder makes, as thin as the runtime's own, so that the decoder can also run over
// sessions that answer what a runtime seldom does.
#pragma once

#include <vpl/mfxstructures.h>
#include <vpl/mfxsession.h>

#include <functional>
#include <memory>

namespace kx::media {

class MediaSession {
public:
    virtual ~MediaSession() = default;

    // The session (MFXQueryVersion, MFXJoinSession, MFXDisjoinSession, MFXClose). A child
    // joined to this session shares its scheduling; it is disjoined before it closes.
    virtual mfxStatus queryVersion(mfxVersion& version) = 0;
    virtual mfxStatus joinSession(MediaSession& child) = 0;
    virtual mfxStatus disjoinSession() = 0;
    virtual mfxStatus close() = 0;

    // Its decoder (MFXVideoDECODE_*), closed before the session.
    virtual mfxStatus decodeHeader(mfxBitstream& bitstream, mfxVideoParam& parameters) = 0;
    virtual mfxStatus query(mfxVideoParam& in, mfxVideoParam& out) = 0;
    virtual mfxStatus queryIOSurf(mfxVideoParam& parameters, mfxFrameAllocRequest& request) = 0;
    virtual mfxStatus init(mfxVideoParam& parameters) = 0;
    virtual mfxStatus decodeFrameAsync(mfxBitstream* bitstream, mfxFrameSurface1* work, mfxFrameSurface1** output,
                                       mfxSyncPoint* sync) = 0;
    virtual mfxStatus syncOperation(mfxSyncPoint sync, mfxU32 waitMilliseconds) = 0;
    virtual mfxStatus closeDecoder() = 0;
};

// What opening a session (MFXInitEx) gave: its status, and the session when that is 0.
struct OpenedSession {
    mfxStatus status = MFX_ERR_NONE;
    std::unique_ptr<MediaSession> session;
};

using MediaSessionOpener = std::function<OpenedSession(const mfxInitParam&)>;

} // namespace kx::media
