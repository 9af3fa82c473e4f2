/*
 * Tests the atom wrapper over host atoms. It checks viewing host arrays without copying, mapping
 * each atom kind to a variant alternative, and refilling a value vector in place. It also checks
 * formatting atoms as plain text and as escaped message output, and naming symbols and attribute
 * types.
 */
#include "max/Atom.h"
#include "max/Symbols.h"

#include <gtest/gtest.h>

namespace {

using kx::max::atom;

// Value-initialises the atom before setting only its tag, for tags such as A_SEMI that have no
// setter.
t_atom raw(short type)
{
    t_atom a{};
    a.a_type = type;
    return a;
}

TEST(Atom, ViewsHostArraysInPlace)
{
    t_atom array[2];
    atom_setlong(&array[0], 640);
    atom_setsym(&array[1], gensym("x"));
    const auto span = kx::max::atoms(2, array);
    // Equal addresses show that atoms views the host array in place rather than copying it.
    EXPECT_EQ(static_cast<const void*>(span.data()), static_cast<const void*>(array));
    EXPECT_EQ(span.size(), 2u);
    EXPECT_TRUE(kx::max::atoms(0, nullptr).empty());
}

TEST(Atom, VariantAlternatives)
{
    t_atom object{};
    atom_setobj(&object, reinterpret_cast<void*>(0x40));
    EXPECT_EQ(atom(object).toVariant().index(), 4u);
    // A_NOTHING and A_SEMI both land on alternative 0, so callers cannot tell them apart through
    // the variant.
    EXPECT_EQ(atom(raw(A_NOTHING)).toVariant().index(), 0u);
    EXPECT_EQ(atom(raw(A_SEMI)).toVariant().index(), 0u);
    EXPECT_EQ(std::get<std::int64_t>(atom(std::int64_t{7}).toVariant()), 7);
    EXPECT_EQ(std::get<double>(atom(0.25).toVariant()), 0.25);

    std::string_view text;
    {
        std::vector<t_atom> temporary(1);
        atom_setsym(temporary.data(), gensym("kept beyond the array"));
        // The view outlives the vector because its text belongs to the interned symbol, not to the
        // atom array.
        text = std::get<std::string_view>(atom(temporary[0]).toVariant());
    }
    EXPECT_EQ(text, "kept beyond the array") << "symbol texts live for the process";
}

TEST(Atom, AssignReusesStorage)
{
    std::vector<kx::max::AtomValue> values(8);
    const auto* storage = values.data();
    const std::vector<atom> source{atom{"color"}, atom{std::int64_t{3}}, atom{1.5}};
    kx::max::assign(values, source);
    ASSERT_EQ(values.size(), 3u);
    // Shrinking eight values to three leaves the buffer where it was, so assign reuses the
    // existing capacity.
    EXPECT_EQ(values.data(), storage);
    EXPECT_EQ(std::get<std::string_view>(values[0]), "color");
    EXPECT_EQ(std::get<std::int64_t>(values[1]), 3);
}

// A message writes a symbol escaped, so that a patch's symbol starts no console line of its
// own; its text as a value (a camera's id, a word compared) stays as the patch sent it.
TEST(Atom, FormattedAsMessagesWriteThem)
{
    struct Case {
        t_atom atom;
        std::string text;
        std::string written; // into a message
    };
    // The last case keeps atomText as sent, but the written form escapes the raw newline, the
    // two-byte controls and the stray byte while leaving the other multibyte character unchanged.
    const std::vector<Case> cases{
        {atom{"rgb"}.raw(), "rgb", "rgb"},
        {atom{std::int64_t{-42}}.raw(), "-42", "-42"},
        {atom{640.5}.raw(), "640.500000", "640.500000"},
        {raw(A_SEMI), ";", ";"},
        {raw(A_COMMA), ",", ","},
        {raw(A_NOTHING), "", ""},
        {raw(99), "?", "?"},
        // Escaped text is printable: it reads as it is.
        {atom{"k\\nforged\\x9B"}.raw(), "k\\nforged\\x9B", "k\\nforged\\x9B"},
        {atom{"k\nforged\xc2\x85\xc2\x9b\x9b \xe6\xb7\xb1"}.raw(), "k\nforged\xc2\x85\xc2\x9b\x9b \xe6\xb7\xb1",
         "k\\nforged\\u0085\\u009B\\x9B \xe6\xb7\xb1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::max::atomText(atom{c.atom}), c.text);
        EXPECT_EQ(fmt::format("{}", atom{c.atom}), c.written);
    }

    t_atom none{};
    atom_setobj(&none, nullptr);
    // An object atom holding null formats as NULL.
    EXPECT_EQ(fmt::format("{}", atom{none}), "NULL");
}

TEST(Symbol, EmptyTextIsTheEmptySymbol)
{
    EXPECT_EQ(kx::max::symbol{std::string_view{}}.get(), gensym(""));
    EXPECT_EQ(kx::max::symbol{}.get(), kx::max::symbols::empty);
    EXPECT_EQ(kx::max::symbol{std::string{"open"}}.get(), gensym("open"));
}

TEST(Symbol, AttributeTypeByAtomTag)
{
    EXPECT_EQ(kx::max::atomTypeSymbol(A_LONG), gensym("long"));
    EXPECT_EQ(kx::max::atomTypeSymbol(A_FLOAT), gensym("float"));
    EXPECT_EQ(kx::max::atomTypeSymbol(A_SYM), gensym("symbol"));
    // A_OBJ lies past the table, so it reads as the empty symbol, as does a negative tag.
    EXPECT_EQ(kx::max::atomTypeSymbol(A_OBJ), gensym("")) << "tags beyond the table read as the empty entry";
    EXPECT_EQ(kx::max::atomTypeSymbol(-1), gensym(""));
}

} // namespace
