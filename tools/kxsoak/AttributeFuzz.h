// Random attribute sets from a box class's real attribute list: values it takes (from its
// menu, within its clip, of its type and size) and values no attribute expects (NaN,
// infinities, huge numbers, junk text, no atoms, too many atoms). Symbols come from a fixed
// list, so that a long run does not grow the symbol table.
#pragma once

#include "tools/kxsoak/Random.h"

#include "platform/max/Host.h"

#include <string>
#include <vector>

namespace kxsoak {

struct AttributeChoice {
    std::string name;
    std::vector<t_atom> atoms;
    bool valid = false;
};

class AttributeFuzz {
public:
    // `ownSensor` is the one camera id @idsensor (and its old name @idvantle) may name; their
    // other values name no camera at all: a box never reaches for another
    // box's camera, which would make that box's reopening fail for a reason of the soak's own.
    AttributeFuzz(std::vector<kxhost::AttributeInfo> attributes, std::string ownSensor);

    AttributeChoice next(Random& random) const;
    const std::vector<kxhost::AttributeInfo>& attributes() const { return attributes_; }

private:
    std::vector<t_atom> valid(const kxhost::AttributeInfo& attribute, Random& random) const;
    std::vector<t_atom> invalid(const kxhost::AttributeInfo& attribute, Random& random) const;

    std::vector<kxhost::AttributeInfo> attributes_;
    std::string ownSensor_;
};

// "name atoms..." as a patch would show the set.
std::string describe(const AttributeChoice& choice);

} // namespace kxsoak
