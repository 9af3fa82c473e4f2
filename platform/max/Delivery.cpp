/*
 * Routes a message to a box through a fixed order of tries: the box class's method, the wrapped
 * Jitter class's method on the box's Jitter object, an attribute set, then a "get" query answered
 * on the dump outlet, and last a console error. callTyped decides whether a method route applies,
 * and a signature it cannot call lets delivery go on to the next try. InletScope marks the inlet
 * on the box's obex for the length of one delivery.
 */
#include "platform/max/Delivery.h"

#include "platform/max/AttributeAccess.h"
#include "platform/max/JitterApi.h"
#include "platform/max/Obex.h"
#include "platform/max/Signatures.h"

#include <memory>
#include <string_view>

namespace kxhost {
namespace {

bool callTyped(const MethodEntry& entry, void* self, t_symbol* s, long argc, t_atom* argv)
{
    // Only the first declared type picks the call form, and a method with no types is called as a
    // bang. A missing argument becomes 0 or the empty symbol, and extra atoms are ignored.
    const short type = entry.types.empty() ? short{A_NOTHING} : entry.types.front();
    switch (type) {
    case A_NOTHING:
        from_method<BangMethod>(entry.fn)(self);
        return true;
    case A_GIMME:
        from_method<GimmeMethod>(entry.fn)(self, s, argc, argv);
        return true;
    case A_LONG:
        from_method<LongMethod>(entry.fn)(self, argc > 0 ? atom_getlong(argv) : 0);
        return true;
    case A_FLOAT:
        from_method<FloatMethod>(entry.fn)(self, argc > 0 ? atom_getfloat(argv) : 0);
        return true;
    case A_SYM:
        from_method<SymbolMethod>(entry.fn)(self, argc > 0 ? atom_getsym(argv) : gensym(""));
        return true;
    default:
        return false; // A_CANT: callable by the host and by code only
    }
}

struct InletScope {
    // Restoring the previous inlet, not 0, keeps an outer delivery's inlet right when a handler
    // sends to the same box again.
    InletScope(Obex* obex, long inlet) : obex_(obex)
    {
        if (obex_)
            previous_ = obex_->inlet.exchange(inlet);
    }
    ~InletScope()
    {
        if (obex_)
            obex_->inlet.store(previous_);
    }
    InletScope(const InletScope&) = delete;
    InletScope& operator=(const InletScope&) = delete;

private:
    Obex* obex_;
    long previous_ = 0;
};

} // namespace

Delivery deliver(t_object* box, t_symbol* selector, long argc, t_atom* argv, long inlet)
{
    ObjectRecord* record = requireRecord(box, "deliver");
    if (!record || !selector)
        return {};
    Obex* obex = obexOf(box);
    InletScope scope(obex, inlet);

    if (const MethodEntry* own = record->cls->findMethod(selector); own && callTyped(*own, box, selector, argc, argv))
        return {Delivered::boxMethod, MAX_ERR_NONE};

    t_object* jitob = obex ? obex->jitob.load() : nullptr;
    if (jitob && record->cls->wrapStandard && record->cls->wrapped) {
        const MethodEntry* forwarded = record->cls->wrapped->findMethod(selector);
        if (forwarded && callTyped(*forwarded, jitob, selector, argc, argv))
            return {Delivered::jitterMethod, MAX_ERR_NONE};
    }

    if (auto target = resolveAttribute(box, selector))
        return {Delivered::attributeSet, setAttribute(*target, argc, argv, Origin::patch)};

    const std::string_view text = selector->s_name;
    // A selector longer than three characters that starts with "get" reads the rest as an
    // attribute, so "getdim" reads "dim". A bare "get" falls through to the error.
    if (text.size() > 3 && text.starts_with("get")) {
        t_symbol* name = gensym(std::string(text.substr(3)).c_str());
        if (auto target = resolveAttribute(box, name)) {
            long count = 0;
            t_atom* atoms = nullptr;
            const t_max_err result = getAttribute(*target, &count, &atoms, Origin::patch);
            // The atoms the getter allocated are freed when this scope ends, whether or not they
            // were sent.
            std::unique_ptr<t_atom, void (*)(void*)> owned(atoms, &sysmem_freeptr);
            if (result == MAX_ERR_NONE)
                if (void* dumpout = max_jit_obex_dumpout_get(box))
                    outlet_anything(dumpout, name, static_cast<short>(count), atoms);
            return {Delivered::attributeGet, result};
        }
    }

    object_error(box, "doesn't understand \"%s\"", selector->s_name);
    return {};
}

} // namespace kxhost
