/*
 * Carries attribute access from a resolved target to its accessor. resolveAttribute looks on the
 * object's own class first and then, for a box that wraps a Jitter object, on that object.
 * setAttribute and getAttribute refuse opaque access before any accessor runs; the user-opaque
 * flags apply only to patch origin. Off the main thread, a set flagged for deferral is queued with
 * its clipped atoms, while a flagged get fails. callSetter runs the attribute's own setter or
 * defaultSet and announces success to listeners.
 */
#include "platform/max/AttributeAccess.h"

#include "platform/max/Deferral.h"
#include "platform/max/Obex.h"
#include "platform/max/Registry.h"
#include "platform/max/Signatures.h"
#include "platform/max/Threads.h"

namespace kxhost {
namespace {

// Any of the four flags defers a set; only the two usurp flags turn on the queue's usurp argument.
constexpr long setDeferFlags = ATTR_SET_DEFER | ATTR_SET_USURP | ATTR_SET_DEFER_LOW | ATTR_SET_USURP_LOW;
constexpr long getDeferFlags = ATTR_GET_DEFER | ATTR_GET_USURP | ATTR_GET_DEFER_LOW | ATTR_GET_USURP_LOW;

std::optional<AttributeTarget> findOn(t_object* obj, t_symbol* name)
{
    ObjectRecord* record = recordOf(obj);
    if (!record)
        return std::nullopt;
    // Gives nothing when the object has no record or its class has no attribute of that name.
    t_object* attr = record->cls->findAttribute(name);
    if (!attr)
        return std::nullopt;
    return AttributeTarget{obj, attr, attributeState(attr)};
}

t_max_err callSetter(const AttributeTarget& target, const std::vector<t_atom>& atoms)
{
    // Checked again at call time because a deferred set runs later, when the object may no longer
    // have a record.
    if (!recordOf(target.object))
        return MAX_ERR_INVALID_PTR;
    // Setters take mutable atoms; these belong to the clipped copy, not to the caller's argv.
    auto* argv = const_cast<t_atom*>(atoms.data());
    const long argc = static_cast<long>(atoms.size());
    t_max_err result;
    if (target.state->set) {
        result = from_method<AttributeSetter>(target.state->set)(target.object, target.attr, argc, argv);
    } else {
        result = defaultSet(*target.state, target.object, argc, argv);
    }
    // Announced to listeners; recorded only when someone listens, so the host's own
    // bookkeeping sets (io objects, matrices) do not crowd the record.
    if (result == MAX_ERR_NONE && !registry().listenersOf(target.object).empty())
        notifyListeners(target.object, gensym("attr_modified"), target.attr);
    return result;
}

} // namespace

std::optional<AttributeTarget> resolveAttribute(const void* x, t_symbol* name)
{
    ObjectRecord* record = recordOf(x);
    if (!record || !name)
        return std::nullopt;
    if (auto own = findOn(record->object, name))
        return own;
    Obex* obex = obexOf(x);
    // The wrapped Jitter object is consulted only for classes that wrap standard attributes or are
    // mop-wrapped.
    if (obex && (record->cls->wrapStandard || record->cls->mopWrapped))
        return findOn(obex->jitob.load(), name);
    return std::nullopt;
}

t_max_err setAttribute(const AttributeTarget& target, long argc, const t_atom* argv, Origin origin)
{
    const AttributeState& attr = *target.state;
    if (attr.flags & ATTR_SET_OPAQUE)
        return MAX_ERR_GENERIC;
    if (origin == Origin::patch && (attr.flags & ATTR_SET_OPAQUE_USER))
        return MAX_ERR_GENERIC;
    // Clipping happens before deferral, so a queued set carries the values as clipped when it was
    // made.
    std::vector<t_atom> atoms = applyClip(attr, argv, argc);
    if ((attr.flags & setDeferFlags) && !onMainThread()) {
        const bool usurp = attr.flags & (ATTR_SET_USURP | ATTR_SET_USURP_LOW);
        // The target is captured by value and the atoms are moved in. The caller gets success at
        // once, and the setter's later result is dropped.
        deferQueue().post(target.object, attr.name,
                          [target, atoms = std::move(atoms)] { callSetter(target, atoms); }, usurp);
        return MAX_ERR_NONE;
    }
    return callSetter(target, atoms);
}

t_max_err getAttribute(const AttributeTarget& target, long* argc, t_atom** argv, Origin origin)
{
    const AttributeState& attr = *target.state;
    *argc = 0;
    *argv = nullptr;
    if (attr.flags & ATTR_GET_OPAQUE)
        return MAX_ERR_GENERIC;
    if (origin == Origin::patch && (attr.flags & ATTR_GET_OPAQUE_USER))
        return MAX_ERR_GENERIC;
    if ((attr.flags & getDeferFlags) && !onMainThread()) {
        // A deferred getter runs on main only; a caller on another thread gets no value.
        hostError("get of \"" + std::string(attr.name->s_name) + "\" is deferred to the main thread");
        return MAX_ERR_GENERIC;
    }
    t_max_err result;
    if (attr.get) {
        result = from_method<AttributeGetter>(attr.get)(target.object, target.attr, argc, argv);
    } else {
        result = defaultGet(attr, target.object, argc, argv);
    }
    if (result != MAX_ERR_NONE) {
        // Whatever the accessor allocated before failing is freed, so the caller frees atoms only
        // on success.
        sysmem_freeptr(*argv);
        *argc = 0;
        *argv = nullptr;
    }
    return result;
}

} // namespace kxhost
