// Recorded events as the runner prints them, one line each.
#pragma once

#include "platform/max/Events.h"

#include <string>

namespace kxhost {

// out[N] SELECTOR ATOMS..., post[CLASS] TEXT, warn[...], error[...], obtrusive[...],
// system[...], notify[CLASS] MESSAGE NAME (the changed attribute of "attr_modified", else
// the sender's registered name). A matrix prints as
// out[N] jit_matrix NAME dim=WxH planes=P type=T followed by the other atoms.
std::string renderLine(const Event& event);

} // namespace kxhost
