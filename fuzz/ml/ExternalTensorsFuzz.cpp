// Any bytes as a model's: the scan for tensors kept in external data ends, stays within the
// bytes, and answers only names and locations that the bytes hold.
#include "ml/ExternalTensors.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const kx::ExternalTensor& tensor : kx::externalTensors(std::as_bytes(std::span(data, size)))) {
        if (bytes.find(tensor.location) == std::string_view::npos ||
            bytes.find(tensor.name) == std::string_view::npos) {
            std::fprintf(stderr, "external tensors: a name or location the bytes do not hold\n");
            std::abort();
        }
    }
    return 0;
}
