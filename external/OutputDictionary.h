// The dictionary of a result set's inference outputs: made once, when the set is taken,
// from the set document written with its tensors, and held with the set by every copy of it
// that is sent, so that a set never goes out with another set's dictionary.
#pragma once

#include "max/Dictionary.h"
#include "media/TensorDocument.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class OutputDictionary {
public:
    // The texts to post for each of the tensors of `model` that the set document leaves out
    // as too large for a dictionary, each for the first time since forgetRefusals.
    std::vector<std::string> refusals(const media::NamedTensors& tensors, std::string_view model);

    // The host's dictionary of a set document; none without one. The host's refusal to
    // build passes on.
    static std::shared_ptr<const max::Dictionary> make(const std::shared_ptr<const std::string>& document);

    // A new open names the outputs it refuses again.
    void forgetRefusals() { refused_.clear(); }

private:
    std::set<std::string, std::less<>> refused_;
};

} // namespace kx
