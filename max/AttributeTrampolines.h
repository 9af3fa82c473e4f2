// Host attribute accessors that call handlers of the wrapped class.
#pragma once

#include "max/Atom.h"
#include "max/Attribute.h"
#include "max/ConsoleStream.h"
#include "max/ObjectLayout.h"

#include <vector>

namespace kx::max {

template <class T>
using SetterHandler = t_max_err (T::*)(Atoms args);
template <class T>
using GetterHandler = std::vector<atom> (T::*)() const;

// An empty value is accepted and ignored; a missing object is refused; an exception is
// posted on the box, one error per line, and refuses the value.
template <class T, SetterHandler<T> H>
t_max_err setterTrampoline(t_object* x, t_object*, long argc, t_atom* argv)
{
    if (argc <= 0)
        return 0;
    auto* self = reinterpret_cast<T*>(wrappedObject(x));
    if (self == nullptr)
        return -1;
    try {
        return (self->*H)(atoms(argc, argv));
    } catch (...) {
        utility::postCurrentException(self->boxObject());
        return -1;
    }
}

// An exception (an allocation that fails) is posted on the box, one error per line, and
// gives no value.
template <class T, GetterHandler<T> H>
t_max_err getterTrampoline(t_object* x, t_object* attr, long* argc, t_atom** argv)
{
    const auto* self = reinterpret_cast<const T*>(wrappedObject(x));
    if (self == nullptr)
        return -1;
    try {
        const std::vector<atom> values = (self->*H)();
        prepareGetterAtoms(argc, argv, static_cast<long>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            (*argv)[i] = values[i].raw();
        return 0;
    } catch (...) {
        postGetterFailure(self->boxObject(), attr);
        return -1;
    }
}

// A write-only attribute reports no value.
inline t_max_err writeOnlyGetter(t_object*, t_object*, long* argc, t_atom** argv)
{
    if (*argv != nullptr)
        sysmem_freeptr(*argv);
    *argc = 0;
    *argv = nullptr;
    return -1;
}

} // namespace kx::max
