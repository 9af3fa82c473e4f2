/*
 * Parses set text into a host dictionary owned by max::Dictionary and registers it under a unique
 * name when the host gave it none.
 */
#include "max/TensorDictionary.h"

#include "max/Symbols.h"

#include <array>
#include <stdexcept>

namespace kx::media {

max::Dictionary toTensorDictionary(const std::string& setText)
{
    std::array<char, 256> error{"Unexpected null dictionary"};
    t_dictionary* made = nullptr;
    const t_max_err result = dictobj_dictionaryfromstring(&made, setText.c_str(), 1, error.data());
    // Held before the check, so a dictionary made despite an error still has an owner.
    max::Dictionary dictionary{made, true};
    if (result != MAX_ERR_NONE || !dictionary) {
        // Terminates the message even if all 256 characters were written.
        error.back() = '\0';
        throw std::invalid_argument(error.data());
    }
    t_symbol* name = dictobj_namefromptr(dictionary.get());
    if (name == nullptr || name == max::symbols::empty) {
        name = symbol_unique();
        // An unregistered dictionary could not be found by the name the patch receives.
        if (dictobj_register(dictionary.get(), &name) == nullptr)
            throw std::runtime_error("dictionary failed to register name");
    }
    return dictionary;
}

} // namespace kx::media
