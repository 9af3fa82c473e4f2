#include "external/AnimationNode.h"

#include "external/ExternalSymbols.h"
#include "max/Symbols.h"
#include "platform/max/JitterApi.h"

#include <stdexcept>

namespace kx {

AnimationNode makeAnimationNode()
{
    OwnedHostObject node(static_cast<t_object*>(jit_object_new(symbols::jit_anim_node)));
    if (!node)
        throw std::runtime_error("Failed to create internal jit.anim.node");
    // The method is looked up on the object registered under the node's name, as any other
    // node of the patch would be found.
    t_symbol* name = object_attr_getsym(node.get(), _sym_name);
    if (name == nullptr || name == max::symbols::empty)
        throw std::runtime_error("Internal jit.anim.node has no name");
    auto* registered = static_cast<t_object*>(object_findregistered(max::symbols::jitter, name));
    method update = registered ? zgetfn(registered, symbols::update_node) : nullptr;
    if (update == nullptr)
        throw std::runtime_error("Internal jit.anim.node has no update_node method");
    return {std::move(node), update};
}

} // namespace kx
