#include "media/Transcoder.h"

namespace kx::media {

Transcoder::Transcoder() : Transcoder(nullptr) {}

Transcoder::Transcoder(Decoder* decoder) : table_(makeTranscodeTable(decoder != nullptr)), decoder_(decoder) {}

} // namespace kx::media
