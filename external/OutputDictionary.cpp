#include "external/OutputDictionary.h"

#include "max/TensorDictionary.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>

namespace kx {

std::vector<std::string> OutputDictionary::refusals(const media::NamedTensors& tensors, std::string_view model)
{
    std::vector<std::string> refusals;
    for (const auto* tensor : media::distinctTensors(tensors)) {
        const auto& [name, frame] = *tensor;
        const std::size_t elements = media::tensorElements(frame);
        if (elements <= media::maxDictionaryElements || !refused_.insert(name).second)
            continue;
        refusals.push_back(fmt::format("Output {} of model {} is too large for a dictionary: {} elements, {} "
                                       "bytes (at most {} elements); it is not sent",
                                       utility::echoed(name), utility::echoed(model), elements,
                                       elements * frame.image.elemSize1(), media::maxDictionaryElements));
    }
    return refusals;
}

std::shared_ptr<const max::Dictionary> OutputDictionary::make(const std::shared_ptr<const std::string>& document)
{
    if (!document)
        return nullptr;
    return std::make_shared<const max::Dictionary>(media::toTensorDictionary(*document));
}

} // namespace kx
