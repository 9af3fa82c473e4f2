// The object's own jit.anim.node, which does the scene-graph arithmetic of the sensor's pose.
#pragma once

#include "platform/max/MaxApi.h"

#include <memory>

namespace kx {

struct HostObjectFree {
    void operator()(t_object* object) const noexcept { object_free(object); }
};
// A host object that is freed with object_free when its owner goes.
using OwnedHostObject = std::unique_ptr<t_object, HostObjectFree>;

struct AnimationNode {
    OwnedHostObject node;
    method update = nullptr; // the node's "update_node"
};

// A new node with its update method; std::runtime_error when the host refuses the node, its
// name or the method.
AnimationNode makeAnimationNode();

} // namespace kx
