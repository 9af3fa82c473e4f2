#include "media/IntelMediaDecoder.h"

#include <stdexcept>

namespace kx::media {
namespace {

// The runtime's answer when no implementation of it can be loaded.
[[noreturn]] void unsupported()
{
    throw std::runtime_error("unable to initialize Intel Media hardware acceleration: Unsupported feature");
}

} // namespace

IntelMediaDecoder::IntelMediaDecoder()
{
    unsupported();
}

cv::UMatmeta IntelMediaDecoder::decode(cv::UMatmeta, FourCC)
{
    unsupported();
}

} // namespace kx::media
