#include "external/OutputDictionary.h"

#include "max/TensorDictionary.h"

#include <fmt/format.h>

#include <utility>

namespace kx {

std::vector<std::string> OutputDictionary::replace(const media::NamedTensors& tensors, std::string_view model)
{
    dictionary_.release();
    std::vector<std::string> refusals;
    media::NamedTensors kept;
    std::set<std::string_view> seen;
    for (const auto& [name, frame] : tensors) {
        if (!seen.insert(name).second)
            continue;
        const std::size_t elements = media::tensorElements(frame);
        if (elements <= media::maxDictionaryElements) {
            kept.emplace_back(name, frame);
            continue;
        }
        if (refused_.insert(name).second)
            refusals.push_back(fmt::format("Output {} of model {} is too large for a dictionary: {} elements, {} "
                                           "bytes (at most {} elements); it is not sent",
                                           name, model, elements, elements * frame.image.elemSize1(),
                                           media::maxDictionaryElements));
    }
    if (!kept.empty())
        dictionary_ = media::toTensorDictionary(kept);
    return refusals;
}

t_symbol* OutputDictionary::name() const
{
    return dictionary_ ? dictionary_.name().get() : nullptr;
}

} // namespace kx
