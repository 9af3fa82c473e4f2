// The dictionary of a result set's inference outputs: made once, when the set is taken,
// from the set document written with its tensors, and held with the set by every copy of it
// that is sent, so that a set never goes out with another set's dictionary.
#pragma once

#include "max/Dictionary.h"

#include <memory>
#include <string>

namespace kx {

class OutputDictionary {
public:
    // The host's dictionary of a set document; none without one. The host's refusal to
    // build passes on.
    static std::shared_ptr<const max::Dictionary> make(const std::shared_ptr<const std::string>& document);
};

} // namespace kx
