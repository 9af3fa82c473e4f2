/*
 * Creates attribute objects and keeps their settings. Each attribute is an instance of one host
 * class whose record holds an AttributeState with the name, type, flags, accessors, member offset,
 * element count, metadata and optional clip. That class answers getname, getoffset, getsize,
 * gettype and getflags by handing those fields back as pointers. The C entry points build
 * attributes, store metadata under a key and set a clip, and each asks injectedFailure first and
 * fails when it fires. applyClip later filters incoming atoms through the clip according to the
 * attribute's type.
 */
#include "platform/max/Attributes.h"

#include "platform/max/AtomText.h"
#include "platform/max/Classes.h"
#include "platform/max/Faults.h"
#include "platform/max/Numbers.h"
#include "platform/max/Signatures.h"

#include <cmath>
#include <limits>

namespace kxhost {
namespace {

// The five getters return a field cast to a pointer, the form a method call hands back; an object
// with no AttributeState gives null or 0.
void* attrGetName(void* x)
{
    auto* attr = attributeState(x);
    return attr ? attr->name : nullptr;
}

void* attrGetOffset(void* x)
{
    auto* attr = attributeState(x);
    return reinterpret_cast<void*>(static_cast<intptr_t>(attr ? attr->offset : 0));
}

void* attrGetSize(void* x)
{
    auto* attr = attributeState(x);
    return reinterpret_cast<void*>(static_cast<intptr_t>(attr ? attr->size : 0));
}

void* attrGetType(void* x)
{
    auto* attr = attributeState(x);
    return attr ? attr->type : nullptr;
}

void* attrGetFlags(void* x)
{
    auto* attr = attributeState(x);
    return reinterpret_cast<void*>(static_cast<intptr_t>(attr ? attr->flags : 0));
}

ClassRecord* attributeClass()
{
    // Built once on first call, and the static's initialisation is thread-safe. The class comes
    // from makeClass alone and is not registered here, so a lookup by name does not find it.
    static ClassRecord* cls = [] {
        ClassRecord* c = makeClass(gensym("attr_offset"), {}, nullptr, sizeof(t_object), {}, false);
        addMethod(c, typed(&attrGetName), gensym("getname"), {A_CANT});
        addMethod(c, typed(&attrGetOffset), gensym("getoffset"), {A_CANT});
        addMethod(c, typed(&attrGetSize), gensym("getsize"), {A_CANT});
        addMethod(c, typed(&attrGetType), gensym("gettype"), {A_CANT});
        addMethod(c, typed(&attrGetFlags), gensym("getflags"), {A_CANT});
        return c;
    }();
    return cls;
}

t_object* newAttribute(const char* name, t_symbol* type, long flags, method get, method set, long offset,
                       long size)
{
    if (!name || !*name)
        return nullptr;
    t_object* obj = allocateObject(attributeClass());
    if (!obj)
        return nullptr;
    auto state = std::make_unique<AttributeState>();
    state->name = gensym(name);
    state->type = type ? type : gensym("atom");
    state->flags = flags;
    state->get = get;
    state->set = set;
    state->offset = offset;
    state->size = size;
    recordOf(obj)->native = std::move(state);
    return obj;
}

// What the clip keeps an attribute's values to, by its type.
enum class ClipKind { integer, real, other };

ClipKind clipKindOf(const t_symbol* type)
{
    const std::string_view name = type ? type->s_name : "";
    // "filepath" is left out: code keeps path texts under it as well as path numbers.
    if (name == "char" || name == "long" || name == "int32" || name == "atom_long")
        return ClipKind::integer;
    if (name == "float32" || name == "float64")
        return ClipKind::real;
    return ClipKind::other;
}

// A NaN has no place in a range: it reads as 0, as atom_getlong reads it.
double clamp(const Clip& clip, double value, bool integral)
{
    if (std::isnan(value))
        value = 0;
    double low = clip.min;
    double high = clip.max;
    // Integer bounds are rounded inwards: min 0.5 and max 9.7 become 1 and 9.
    if (integral) {
        low = std::ceil(low);
        high = std::floor(high);
    }
    // The max is applied before the min. When rounding leaves low above high, as min 2.2 and max
    // 2.8 giving 3 and 2, a value of 2.5 goes to 2 and then to 3, so the min wins.
    if (clip.useMax && value > high)
        value = high;
    if (clip.useMin && value < low)
        value = low;
    return value;
}

// The number an atom gives a numeric attribute: symbols and other atoms read as 0.
double numberOf(const t_atom& atom)
{
    if (atom.a_type == A_LONG)
        return static_cast<double>(atom.a_w.w_long);
    if (atom.a_type == A_FLOAT)
        return atom.a_w.w_float;
    return 0;
}

// A long inside the clip: a long that already is stays exactly as it was.
t_atom_long clampLong(const Clip& clip, const t_atom& atom)
{
    const double v = clamp(clip, numberOf(atom), true);
    // A long that the clip leaves in place is returned as it was, not passed back through a
    // double, because a double cannot hold every long exactly; 2^53 + 1 would come back changed.
    if (atom.a_type == A_LONG && v == static_cast<double>(atom.a_w.w_long))
        return atom.a_w.w_long;
    return saturatingLong(v);
}

} // namespace

const std::vector<t_atom>* AttributeState::meta(std::string_view key) const
{
    // Searches in the order entries were added; the pointer points into metadata, and a later
    // setMetadata that appends a new key can move it.
    for (const auto& [name, atoms] : metadata)
        if (name == key)
            return &atoms;
    return nullptr;
}

AttributeState* attributeState(const void* attr)
{
    return nativeOf<AttributeState>(attr);
}

t_symbol* attributeName(const t_object* attr)
{
    AttributeState* state = attributeState(attr);
    return state ? state->name : nullptr;
}

std::vector<t_atom> applyClip(const AttributeState& attr, const t_atom* argv, long argc)
{
    // A null argv or a non-positive argc gives an empty copy instead of reading through them.
    std::vector<t_atom> atoms(argv, argv + (argv && argc > 0 ? argc : 0));
    if (!attr.clip)
        return atoms;
    const ClipKind kind = clipKindOf(attr.type);
    for (t_atom& atom : atoms) {
        const bool number = atom.a_type == A_LONG || atom.a_type == A_FLOAT;
        // For an integer type every atom goes through clampLong, and a symbol counts as 0 there.
        // For any other type a long is clamped as an integer and a float as a real, while symbols
        // pass unchanged. With clip [0, 10] a long 12 becomes 10.
        if (kind == ClipKind::integer || (kind == ClipKind::other && atom.a_type == A_LONG))
            atom_setlong(&atom, clampLong(*attr.clip, atom));
        else if (kind == ClipKind::real || (kind == ClipKind::other && number))
            atom_setfloat(&atom, clamp(*attr.clip, numberOf(atom), false));
    }
    return atoms;
}

void setMetadata(AttributeState& attr, std::string key, std::vector<t_atom> atoms)
{
    // The first entry with the key is replaced in place and keeps its position; a new key is
    // appended.
    for (auto& entry : attr.metadata)
        if (entry.first == key) {
            entry.second = std::move(atoms);
            return;
        }
    attr.metadata.emplace_back(std::move(key), std::move(atoms));
}

} // namespace kxhost

using namespace kxhost;

extern "C" {

t_object* attr_offset_new(const char* name, const t_symbol* type, long flags, const method mget,
                          const method mset, long offset)
{
    if (injectedFailure("attr_offset_new"))
        return nullptr;
    return newAttribute(name, const_cast<t_symbol*>(type), flags, mget, mset, offset, 1);
}

t_object* attr_offset_array_new(const char* name, t_symbol* type, long size, long flags,
                                const method mget, const method mset, long /*offsetcount*/, long offset)
{
    // An array needs at least one element; the offset count is ignored.
    if (size < 1 || injectedFailure("attr_offset_array_new"))
        return nullptr;
    return newAttribute(name, type, flags, mget, mset, offset, size);
}

t_object* attribute_new(const char* attrname, t_symbol* type, long flags, const method mget,
                        const method mset)
{
    if (injectedFailure("attribute_new"))
        return nullptr;
    return newAttribute(attrname, type, flags, mget, mset, 0, 1);
}

t_max_err object_addattr_parse(t_object* x, const char* attrname, t_symbol* /*type*/, long /*flags*/,
                               const char* parsestr)
{
    AttributeState* attr = attributeState(x);
    if (!attr || !attrname || !parsestr || injectedFailure("object_addattr_parse"))
        return MAX_ERR_GENERIC;
    // x must itself be an attribute; parseAtoms turns the text into atoms, which are stored under
    // attrname, and type and flags are not used.
    setMetadata(*attr, attrname, parseAtoms(parsestr));
    return MAX_ERR_NONE;
}

t_max_err object_addattr_atoms(t_object* x, const char* attrname, t_symbol* /*type*/, long /*flags*/,
                               long ac, t_atom* av)
{
    AttributeState* attr = attributeState(x);
    // An empty list with a null av is accepted and stores no atoms.
    if (!attr || !attrname || ac < 0 || (ac > 0 && !av) || injectedFailure("object_addattr_atoms"))
        return MAX_ERR_GENERIC;
    setMetadata(*attr, attrname, std::vector<t_atom>(av, av + ac));
    return MAX_ERR_NONE;
}

t_max_err attr_addfilterset_clip(void* x, double min, double max, long usemin, long usemax)
{
    AttributeState* attr = attributeState(x);
    if (!attr || injectedFailure("attr_addfilterset_clip"))
        return MAX_ERR_GENERIC;
    // Replaces any earlier clip; a non-zero usemin or usemax turns that bound on.
    attr->clip = Clip{min, max, usemin != 0, usemax != 0};
    return MAX_ERR_NONE;
}

} // extern "C"
