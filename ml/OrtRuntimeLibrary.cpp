#include "ml/OrtRuntimeLibrary.h"

#include "utility/ModuleFolder.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include <stdexcept>

namespace kx {

const OrtApi& loadOrtApi(std::string_view library)
{
    void* handle = utility::loadRuntimeLibrary(library);
    using BaseEntry = const OrtApiBase* (*)();
    const auto entry = reinterpret_cast<BaseEntry>(dlsym(handle, "OrtGetApiBase"));
    if (entry == nullptr)
        throw std::runtime_error(fmt::format("{} has no OrtGetApiBase", library));
    const OrtApiBase* base = entry();
    const OrtApi* api = base != nullptr && base->GetApi != nullptr ? base->GetApi(ortApiVersion) : nullptr;
    if (api == nullptr)
        throw std::runtime_error(fmt::format("{} does not offer its interface of version {}", library, ortApiVersion));
    return *api;
}

} // namespace kx
