/*
 * Builds host atoms and symbols from text, turns atoms into variant values, and renders them as
 * text. The text constructors intern through gensym. toVariant and atomText both switch on the
 * atom's type tag. The fmt formatter passes atomText through control-character escaping before
 * writing it to the output.
 */
#include "max/Atom.h"

#include "max/Symbols.h"
#include "utility/ControlCharacters.h"

#include <algorithm>

namespace kx::max {

atom::atom(const char* text) : a_{}
{
    atom_setsym(&a_, gensym(text));
}

atom::atom(std::string_view text) : a_{}
{
    // gensym needs a NUL-terminated string and a string_view need not end in one, so a temporary
    // std::string supplies it.
    atom_setsym(&a_, gensym(std::string{text}.c_str()));
}

AtomValue atom::toVariant() const
{
    // Any other tag, such as a ';' or ',' separator, comes back as monostate.
    switch (a_.a_type) {
    case A_LONG:
        return static_cast<std::int64_t>(atom_getlong(&a_));
    case A_FLOAT:
        return static_cast<double>(atom_getfloat(&a_));
    case A_SYM:
        return std::string_view{atom_getsym(&a_)->s_name};
    case A_OBJ:
        return static_cast<t_object*>(atom_getobj(&a_));
    default:
        return std::monostate{};
    }
}

symbol::symbol() noexcept : s_(symbols::empty) {}

symbol::symbol(const std::string& text) : s_(gensym(text.c_str())) {}

// Empty text gives symbols::empty without calling gensym, the same symbol the default constructor
// holds.
symbol::symbol(std::string_view text)
    : s_(text.empty() ? symbols::empty : gensym(std::string{text}.c_str()))
{
}

void assign(std::vector<AtomValue>& values, Atoms source)
{
    // Resizing to exactly the source's count means values left from a longer earlier call never
    // remain.
    values.resize(source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        values[i] = source[i].toVariant();
}

std::string atomText(const atom& a)
{
    const t_atom& raw = a.raw();
    switch (raw.a_type) {
    case A_SYM:
        return atom_getsym(&raw)->s_name;
    case A_LONG:
        return fmt::format("{}", atom_getlong(&raw));
    case A_FLOAT:
        // "{:f}" prints six decimals, so 0.5 becomes "0.500000".
        return fmt::format("{:f}", atom_getfloat(&raw));
    case A_OBJ: {
        // A null object pointer and an object whose class name is null both give "NULL".
        t_symbol* name = raw.a_w.w_obj ? object_classname(raw.a_w.w_obj) : nullptr;
        return name ? name->s_name : "NULL";
    }
    case A_SEMI:
        return ";";
    case A_COMMA:
        return ",";
    case A_NOTHING:
        return {};
    default:
        return "?";
    }
}

} // namespace kx::max

fmt::format_context::iterator fmt::formatter<kx::max::atom>::format(const kx::max::atom& a,
                                                                   fmt::format_context& ctx) const
{
    // Escaping is done here rather than in atomText, so callers that compare or keep atom text see
    // the symbol's raw characters.
    const std::string text = kx::utility::escapeControlCharacters(kx::max::atomText(a));
    return std::copy(text.begin(), text.end(), ctx.out());
}

