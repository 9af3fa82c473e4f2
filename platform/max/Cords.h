// Patch cords from a box's outlets to code: what a patch connected to the box would do with
// each message, run on the sending thread once the message is recorded.
#pragma once

#include "platform/max/Events.h"
#include "platform/max/MaxApi.h"

#include <functional>

namespace kxhost {

using OutletHandler = std::function<void(const Event&)>;

// Replaces the cord from the box's outlet (counted from the left); an empty handler removes it.
void connectOutlet(const t_object* box, int outlet, OutletHandler handler);
// Removes every cord from the box; freeing the box does it.
void disconnectOutlets(const t_object* box);
bool hasCord(const t_object* box, int outlet);
// Runs the cord from the event's outlet, if there is one. The handler may message any box,
// this one included, and may connect or disconnect cords.
void followCord(const Event& event);

} // namespace kxhost
