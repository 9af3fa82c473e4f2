/*
 * Moves hand over both the pointer and the owned flag, leaving the source empty; release frees an
 * owned dictionary and gives back a retained one.
 */
#include "max/Dictionary.h"

#include "max/Symbols.h"

#include <utility>

namespace kx::max {

Dictionary::Dictionary(Dictionary&& other) noexcept
    : owned_(std::exchange(other.owned_, false)), dictionary_(std::exchange(other.dictionary_, nullptr))
{
}

Dictionary& Dictionary::operator=(Dictionary&& other) noexcept
{
    if (this != &other) {
        // The held dictionary is let go first so that it is not leaked when the other's is taken.
        release();
        owned_ = std::exchange(other.owned_, false);
        dictionary_ = std::exchange(other.dictionary_, nullptr);
    }
    return *this;
}

symbol Dictionary::name() const
{
    t_symbol* name = dictionary_ ? dictobj_namefromptr(dictionary_) : nullptr;
    return name ? symbol{name} : symbol{symbols::empty};
}

void Dictionary::release() noexcept
{
    // The holder is emptied before the host call, so a second release does nothing.
    t_dictionary* dictionary = std::exchange(dictionary_, nullptr);
    if (dictionary == nullptr)
        return;
    if (std::exchange(owned_, false))
        object_free(dictionary);
    else
        dictobj_release(dictionary);
}

} // namespace kx::max
