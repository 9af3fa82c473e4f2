// Attributes declared as plain records, turned into host attribute objects with default
// accessors chosen by the bound member's type.
#pragma once

#include "max/Atom.h"
#include "max/AttributeNumbers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <typeinfo>
#include <type_traits>
#include <variant>
#include <vector>

namespace kx::max {

using AttributeSetter = t_max_err (*)(t_object* x, t_object* attr, long argc, t_atom* argv);
using AttributeGetter = t_max_err (*)(t_object* x, t_object* attr, long* argc, t_atom** argv);
// True when the object refuses a change of the attribute now; it has then said why, if it
// says so at all.
using AttributeGate = bool (*)(t_object* x, t_object* attr);

namespace detail {

template <class M>
struct ElementOf {
    using type = M;
    static constexpr std::int32_t count = 1;
};
template <class E, std::size_t N>
struct ElementOf<E[N]> {
    using type = E;
    static constexpr std::int32_t count = static_cast<std::int32_t>(N);
};
template <class E, std::size_t N>
struct ElementOf<std::array<E, N>> {
    using type = E;
    static constexpr std::int32_t count = static_cast<std::int32_t>(N);
};

// One block of the class's size, shared by all its members' offsets.
template <class T>
struct OffsetProbe {
    alignas(T) static inline std::byte storage[sizeof(T)];
};

// The byte offset of a member, read off that block: the class is never constructed and
// the member never read.
template <class T, class M>
std::size_t memberOffset(M T::*member) noexcept
{
    auto* object = reinterpret_cast<T*>(OffsetProbe<T>::storage);
    return static_cast<std::size_t>(reinterpret_cast<std::byte*>(&(object->*member)) - OffsetProbe<T>::storage);
}

} // namespace detail

struct Attribute {
    struct Binding {
        const std::type_info* type = &typeid(std::nullptr_t);
        std::size_t offset = 0;
        AttributeGetter getter = nullptr;
        AttributeSetter setter = nullptr;
        std::int32_t count = 1;
        bool readonly = false;
        // Asked before the setter with every non-empty value; a refused value reaches no setter.
        AttributeGate refusal = nullptr;
        // Numbers only, checked and kept within their range before the gate and the setter
        // (checkedNumbers). The host's clip filter would read NaN and words as 0 before any
        // setter could refuse them, so such an attribute has no clip: its range is declared
        // to the host as "min" and "max".
        std::optional<NumberRange> numbers;

        // A member of the wrapped class, with the default accessors of its type.
        template <class T, class M>
        static Binding member(M T::*m, AttributeSetter setter = nullptr)
        {
            using Element = typename detail::ElementOf<M>::type;
            return {&typeid(Element), detail::memberOffset(m), nullptr, setter,
                    detail::ElementOf<M>::count, false, nullptr, std::nullopt};
        }

        // A member of a member (a settings record field).
        template <class T, class S, class M>
        static Binding member(S T::*outer, M S::*inner, AttributeSetter setter = nullptr)
        {
            Binding b = member(inner, setter);
            b.offset += detail::memberOffset(outer);
            return b;
        }

        // A member of a member of a member (a field of one part of a settings record).
        template <class T, class S, class P, class M>
        static Binding member(S T::*outer, P S::*part, M P::*inner, AttributeSetter setter = nullptr)
        {
            Binding b = member(part, inner, setter);
            b.offset += detail::memberOffset(outer);
            return b;
        }

        // Own getter and setter, bound to no member: the host sees atoms.
        static Binding custom(AttributeGetter getter, AttributeSetter setter, std::int32_t count = 1)
        {
            return {&typeid(std::nullptr_t), 0, getter, setter, count, false, nullptr, std::nullopt};
        }

        Binding withGetter(AttributeGetter g) const { Binding b = *this; b.getter = g; return b; }
        Binding readOnly() const { Binding b = *this; b.readonly = true; return b; }
        Binding refusedWhen(AttributeGate gate) const { Binding b = *this; b.refusal = gate; return b; }
        Binding takingNumbers(std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt) const
        {
            Binding b = *this;
            b.numbers = NumberRange{min, max};
            return b;
        }
    };

    struct Meta {
        using Value = std::variant<std::monostate, atom, std::vector<atom>>;
        std::string name;
        Value value;

        static Meta of(std::string name, int value) { return {std::move(name), atom{value}}; }
        static Meta of(std::string name, std::string_view text) { return {std::move(name), atom{text}}; }
        static Meta of(std::string name, std::vector<atom> items) { return {std::move(name), std::move(items)}; }
    };

    struct Clip {
        std::optional<double> min;
        std::optional<double> max;
    };

    using Property = std::variant<Meta, Clip>;

    std::string name;
    std::string label;
    Binding binding;
    std::vector<Property> properties;
    std::uint32_t flags = 0;
};

// The default accessors and host type of a member type, when it has them.
struct DefaultAccessors {
    AttributeSetter setter;
    AttributeGetter getter;
    t_symbol* type;
};
const DefaultAccessors* defaultAccessors(const std::type_info& type);

// Refuses every change.
t_max_err readOnlySetter(t_object* x, t_object* attr, long argc, t_atom* argv);

// Makes room for `count` atoms in a getter's output: a big enough caller array is reused,
// anything else freed and replaced. Throws std::bad_alloc when the host cannot allocate.
void prepareGetterAtoms(long* argc, t_atom** argv, long count);

// Posts the exception being handled by a getter on `box`, naming the attribute; never throws.
void postGetterFailure(t_object* box, t_object* attr) noexcept;

// The host attribute objects of one category, in record order, with label, category,
// order, clip and metas. Throws std::runtime_error at the first host failure.
std::vector<t_object*> makeAttributes(const std::string& category, const std::vector<Attribute>& records);

} // namespace kx::max
