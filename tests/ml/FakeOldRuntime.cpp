// A stand-in for an inference runtime too old for the interface version the system needs:
// its base entry point offers no interface at all.
#include <onnxruntime_c_api.h>

namespace {

const OrtApi* noApi(uint32_t) noexcept
{
    return nullptr;
}

const char* version() noexcept
{
    return "0.0.0";
}

const OrtApiBase base{&noApi, &version};

} // namespace

extern "C" __attribute__((visibility("default"))) const OrtApiBase* OrtGetApiBase() noexcept
{
    return &base;
}
