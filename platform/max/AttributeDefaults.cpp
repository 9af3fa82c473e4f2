// Default accessors: the attribute's member at its offset, element by element, by type.
#include "platform/max/AttributeAccess.h"

#include <cstring>

namespace kxhost {
namespace {

// The storage kinds a member can have; each fixes one element width in elementSize and one case in
// the setter's and getter's switches, and unknown makes both accessors refuse the attribute.
enum class Kind { int8, int16, int32, int64, float32, float64, symbol, object, atom, unknown };

Kind kindOf(t_symbol* type)
{
    // The type's text is matched exactly, so a null type and any text not listed below both give
    // unknown, because a null type reads here as the empty name.
    const std::string_view name = type ? type->s_name : "";
    if (name == "char")
        return Kind::int8;
    if (name == "filepath")
        return Kind::int16;
    if (name == "long" || name == "int32")
        return Kind::int32; // a long is 32 bits wide in the records of this system
    if (name == "atom_long")
        return Kind::int64;
    if (name == "float32")
        return Kind::float32;
    if (name == "float64")
        return Kind::float64;
    if (name == "symbol")
        return Kind::symbol;
    if (name == "object" || name == "pointer")
        return Kind::object;
    if (name == "atom")
        return Kind::atom;
    return Kind::unknown;
}

// Both helpers copy bytes with memcpy instead of casting the address, so a member at an offset
// that is not aligned for T is still read and written without undefined behaviour.
template <class T>
void store(std::byte* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

template <class T>
T load(const std::byte* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The stride between array elements: for an int16 array at offset 40, element 3 starts at 40 + 3 ×
// 2 = 46. Unknown gives 0, but both accessors refuse that kind before calling this.
size_t elementSize(Kind kind)
{
    switch (kind) {
    case Kind::int8:
        return 1;
    case Kind::int16:
        return 2;
    case Kind::int32:
    case Kind::float32:
        return 4;
    case Kind::int64:
    case Kind::float64:
    case Kind::symbol:
    case Kind::object:
        return 8;
    case Kind::atom:
        return sizeof(t_atom);
    case Kind::unknown:
        return 0;
    }
    return 0;
}

} // namespace

t_max_err defaultSet(const AttributeState& attr, t_object* x, long argc, const t_atom* argv)
{
    const Kind kind = kindOf(attr.type);
    // An offset of 0 or less means there is no member to write; attribute_new creates its
    // attributes with offset 0, so they are refused here.
    if (kind == Kind::unknown || attr.offset <= 0) {
        hostError("attribute \"" + std::string(attr.name->s_name) + "\" has no setter");
        return MAX_ERR_GENERIC;
    }
    const size_t size = elementSize(kind);
    auto* base = reinterpret_cast<std::byte*>(x) + attr.offset;
    // Only the first min(argc, size) elements are written: with size 4 and argc 2, elements 2 and
    // 3 keep their old values, and atoms beyond the size are dropped.
    for (long i = 0; i < argc && i < attr.size; ++i) {
        std::byte* at = base + static_cast<size_t>(i) * size;
        const t_atom* a = argv + i;
        switch (kind) {
        case Kind::int8:
            // Each integer kind takes atom_getlong's value, narrowed by the cast to the member's
            // width.
            store(at, static_cast<char>(atom_getlong(a)));
            break;
        case Kind::int16:
            store(at, static_cast<int16_t>(atom_getlong(a)));
            break;
        case Kind::int32:
            store(at, static_cast<int32_t>(atom_getlong(a)));
            break;
        case Kind::int64:
            store(at, atom_getlong(a));
            break;
        case Kind::float32:
            store(at, static_cast<float>(atom_getfloat(a)));
            break;
        case Kind::float64:
            store(at, atom_getfloat(a));
            break;
        case Kind::symbol:
            // A null symbol stays null (an unbound name); any other non-symbol is empty.
            store(at, a->a_type == A_SYM ? a->a_w.w_sym : atom_getsym(a));
            break;
        case Kind::object:
            store(at, static_cast<t_object*>(atom_getobj(a)));
            break;
        case Kind::atom:
            store(at, *a);
            break;
        case Kind::unknown:
            break;
        }
    }
    return MAX_ERR_NONE;
}

t_max_err defaultGet(const AttributeState& attr, t_object* x, long* argc, t_atom** argv)
{
    const Kind kind = kindOf(attr.type);
    if (kind == Kind::unknown || attr.offset <= 0) {
        hostError("attribute \"" + std::string(attr.name->s_name) + "\" has no getter");
        return MAX_ERR_GENERIC;
    }
    // The array always holds attr.size atoms, however many were last set; any failure of the
    // allocation is reported as out of memory.
    if (atom_alloc_array(attr.size, argc, argv, nullptr) != MAX_ERR_NONE)
        return MAX_ERR_OUT_OF_MEM;
    const size_t size = elementSize(kind);
    const auto* base = reinterpret_cast<const std::byte*>(x) + attr.offset;
    for (long i = 0; i < attr.size; ++i) {
        const std::byte* at = base + static_cast<size_t>(i) * size;
        t_atom* a = *argv + i;
        switch (kind) {
        case Kind::int8:
            atom_setlong(a, load<char>(at));
            break;
        case Kind::int16:
            atom_setlong(a, load<int16_t>(at));
            break;
        case Kind::int32:
            atom_setlong(a, load<int32_t>(at));
            break;
        case Kind::int64:
            atom_setlong(a, load<t_atom_long>(at));
            break;
        case Kind::float32:
            atom_setfloat(a, load<float>(at));
            break;
        case Kind::float64:
            atom_setfloat(a, load<double>(at));
            break;
        case Kind::symbol:
            atom_setsym(a, load<t_symbol*>(at));
            break;
        case Kind::object:
            atom_setobj(a, load<t_object*>(at));
            break;
        case Kind::atom:
            *a = load<t_atom>(at);
            break;
        case Kind::unknown:
            break;
        }
    }
    return MAX_ERR_NONE;
}

} // namespace kxhost
