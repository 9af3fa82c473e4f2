// A frame whose bytes do not hold what its size and format announce: a glitch on the link or
// a type the stream does not send. The fault is the frame's, not the code's that reads it,
// so whoever reads it gives up that frame (and its set) and goes on. Raised by the checks of
// device frames and of the transcoder, with the check's own text and the frame's stream.
#pragma once

#include "media/FrameType.h"

#include <stdexcept>
#include <string>

namespace kx::media {

class MalformedFrame : public std::runtime_error {
public:
    MalformedFrame(FrameType stream, const std::string& fault) : std::runtime_error(fault), stream_(stream) {}

    FrameType stream() const noexcept { return stream_; }

private:
    FrameType stream_;
};

// The stream as a patch knows it ("depth", "color", "infrared"); any other by its number
// ("category 64").
std::string streamName(FrameType stream);

// "Malformed depth frame: " followed by the check's text.
std::string describe(const MalformedFrame& malformed);

} // namespace kx::media
