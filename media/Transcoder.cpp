#include "media/Transcoder.h"

namespace kx::media {

namespace {

// A table of one's own: a copy of the software table, with the accelerated rows put over it
// when `withAcceleratedRows`.
std::shared_ptr<const TranscodeTable> makeTranscodeTable(bool withAcceleratedRows)
{
    auto table = std::make_shared<TranscodeTable>(softwareTranscodes());
    if (withAcceleratedRows) {
        for (const auto& [key, steps] : acceleratedTranscodes())
            (*table)[key] = steps;
    }
    return table;
}

} // namespace

Transcoder::Transcoder() : Transcoder(nullptr) {}

Transcoder::Transcoder(Decoder* decoder) : table_(makeTranscodeTable(decoder != nullptr)), decoder_(decoder) {}

} // namespace kx::media
