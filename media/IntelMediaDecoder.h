// JPEG decoding through Intel's media runtime, reached with the oneVPL dispatcher: three
// joined sessions, so that up to three pipeline workers decode at once.
#pragma once

#include "media/Decoder.h"
#include "media/FourCC.h"
#include "media/FrameType.h"
#include "media/MediaSession.h"
#include "media/OnceWithRetry.h"
#include "media/SessionSlots.h"
#include "media/SurfacePool.h"

#include <chrono>
#include <span>

namespace kx::media {

// How long a decode call waits on the runtime before it gives up.
struct MediaWaits {
    // Pauses while the runtime says it is busy or still executing, and how many.
    std::chrono::microseconds busyPause{400};
    int busyPauses = 2500;
    // Waits of 100 ms for a submitted frame, and how many.
    int syncWaits = 20;
};

class IntelMediaDecoder : public Decoder {
public:
    // Opens three sessions of the runtime the dispatcher finds and joins them. Throws
    // std::runtime_error: "unable to initialize Intel Media hardware acceleration: {}",
    // "unable to query Intel Media version", "installed Intel Media version {} is too
    // old; require {}" or "unable to join Intel Media sessions: {}".
    IntelMediaDecoder();
    // The same over the sessions `open` gives.
    explicit IntelMediaDecoder(const MediaSessionOpener& open, MediaWaits waits = {});
    ~IntelMediaDecoder() override;
    IntelMediaDecoder(const IntelMediaDecoder&) = delete;
    IntelMediaDecoder& operator=(const IntelMediaDecoder&) = delete;

    // The source holds one complete JPEG image as bytes; the target is "BGRA" or "YUY2",
    // and the first call that sets the decoder up fixes it for the decoder's life. The
    // result is 8-bit BGRA or YUY2 pixels of the picture's size with the target as format;
    // an empty frame when no surface is free. A first frame that is no JPEG image, and a
    // frame that ends too soon or decodes corrupted, throw MalformedFrame naming the
    // source's stream.
    cv::UMatmeta decode(cv::UMatmeta source, FourCC target) override;

private:
    void setUp(mfxBitstream& bitstream, std::span<const mfxU8> bytes, FrameType stream, const FourCC& target);
    void initDecoders(mfxVideoParam& parameters);
    mfxStatus synchronise(MediaSession& session, mfxSyncPoint sync) const;
    cv::UMatmeta decodeWith(MediaSession& session, mfxBitstream& bitstream, FrameType stream,
                            cv::UMatUsageFlags usage);

    // Declared first, so that it outlives the sessions: the runtime may hold a surface
    // until its decoder is closed.
    SurfacePool surfaces_;
    SessionSlots sessions_;
    mfxVideoParam parameters_{}; // what the three decoders were set up with
    FourCC target_;
    cv::Size picture_; // as the first frame's header gives it
    OnceWithRetry setUpOnce_;
    MediaWaits waits_;
};

} // namespace kx::media
