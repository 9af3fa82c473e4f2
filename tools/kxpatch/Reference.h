// The reference of a box's attributes and messages, in Markdown: what its class declares to
// the host (name, category, type, label, limits, menu, flags), the value each attribute has
// on a box just made, and whether an open box refuses a change of it.
#pragma once

#include "platform/max/Host.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kxpatch {

// What an open box does with a change of the attribute.
enum class WhileOpen { taken, refused, readOnly };

struct AttributeEntry {
    kxhost::AttributeInfo declared;
    // Its value on a box just made; none when the attribute reports none.
    std::optional<std::vector<t_atom>> value;
    WhileOpen whileOpen = WhileOpen::taken;
};

// Whether the host refuses every change of the attribute from outside.
bool readOnly(const kxhost::AttributeInfo& declared);

// A value other than `current` that the attribute declares it takes, to try it on an open
// box: another menu entry (or index; the current one when the menu offers no other), the
// other state of a toggle, a number changed within the limits (the first of several
// numbers), or a word for a text. None when no number fits the limits.
std::optional<std::vector<t_atom>> otherValue(const kxhost::AttributeInfo& declared, std::span<const t_atom> current);

// Each attribute of `box` (made from `made`, "CLASS ATOMS..."), with its value there. Whether
// an open box refuses a change is tried on two more boxes made as that one with `opens` (what
// it needs to open) and @verbose 1 added, one opened and one not, with another value of each
// shown attribute: refused with the box's warning that the sensor is open, taken, or, when
// both boxes refuse that value, taken as when closed. std::runtime_error when the box does not
// open, or when only the open box refuses a value without that warning.
std::vector<AttributeEntry> describeAttributes(kxhost::Host& host, kxhost::Box& box, const std::string& made,
                                               const std::string& opens);

// The reference of a box of class `boxClass`: its shown attributes category by category,
// its hidden ones, and its messages.
std::string referenceMarkdown(std::string_view boxClass, const std::vector<AttributeEntry>& attributes,
                              const std::vector<kxhost::MessageInfo>& messages);

} // namespace kxpatch
