// The dictionary of the inference outputs of the result set sent last: built once, when a
// new set is taken, and named again by every re-send of that set.
#pragma once

#include "max/Dictionary.h"
#include "media/TensorDocument.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class OutputDictionary {
public:
    // Replaces the dictionary with one of `tensors`, leaving out (as the set document does)
    // a later tensor of a name already taken and every tensor too large for a dictionary:
    // none when nothing is left. Returns the text to post for each output of `model` refused
    // for the first time since forgetRefusals. The host's refusal to build passes on, the
    // old dictionary gone.
    std::vector<std::string> replace(const media::NamedTensors& tensors, std::string_view model);

    // The name the dictionary is registered under; null without one.
    t_symbol* name() const;

    // A new open names the outputs it refuses again.
    void forgetRefusals() { refused_.clear(); }

private:
    max::Dictionary dictionary_;
    std::set<std::string, std::less<>> refused_;
};

} // namespace kx
