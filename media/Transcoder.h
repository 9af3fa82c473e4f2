// The conversions of one pipeline: a transcode table of its own and the decoder that its
// decoder steps use. Every conversion the pipeline causes goes through it, so a decoder's
// rows reach exactly the conversions of the pipeline that has that decoder.
#pragma once

#include "media/TranscodeTable.h"

#include <memory>

namespace kx::media {

class Decoder;

class Transcoder {
public:
    // The software rows only: JPEG is decoded in software.
    Transcoder();
    // The software rows with, when `decoder` is not null, the rows that decode JPEG through
    // it put over them. The decoder outlives the transcoder and its copies.
    explicit Transcoder(Decoder* decoder);

    const TranscodeTable& table() const noexcept { return *table_; }
    Decoder* decoder() const noexcept { return decoder_; }

private:
    // Shared by copies, never changed: conversions on any thread read it without a lock.
    std::shared_ptr<const TranscodeTable> table_;
    Decoder* decoder_ = nullptr;
};

} // namespace kx::media
