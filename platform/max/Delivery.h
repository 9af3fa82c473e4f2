// A message from the patch to a box, delivered as the host does: the box class's method,
// else the Jitter class's method on the box's Jitter object, else an attribute set, else
// "get<attribute>" answered on the dump outlet, else an error on the console.
#pragma once

#include "platform/max/MaxApi.h"

namespace kxhost {

enum class Delivered { boxMethod, jitterMethod, attributeSet, attributeGet, notUnderstood };

struct Delivery {
    Delivered route = Delivered::notUnderstood;
    t_max_err result = MAX_ERR_NONE; // of an attribute set or get
};

Delivery deliver(t_object* box, t_symbol* selector, long argc, t_atom* argv, long inlet = 0);

} // namespace kxhost
