/*
 * Turns a shared set document into one shared, unchangeable host dictionary, or none without a
 * document.
 */
#include "external/OutputDictionary.h"

#include "max/TensorDictionary.h"

namespace kx {

std::shared_ptr<const max::Dictionary> OutputDictionary::make(const std::shared_ptr<const std::string>& document)
{
    if (!document)
        return nullptr;
    return std::make_shared<const max::Dictionary>(media::toTensorDictionary(*document));
}

} // namespace kx
