/*
 * Tests of the host's symbol and atom functions. They check that interning gives one pointer per
 * text, that the standard symbols are filled in only after they are fetched, and that unique
 * symbols skip names already in use. They also check how each atom getter converts values or falls
 * back to neutral ones, how an atom array is reused or replaced, and that atom text formats and
 * parses back to the same atom.
 */
#include "platform/max/AtomText.h"
#include "platform/max/MaxApi.h"

#include "HostFixture.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kxhost::test {
namespace {

TEST(Symbols, OneSymbolPerTextForTheLifeOfTheProcess)
{
    std::string text = "kxtest symbol";
    t_symbol* first = gensym(text.c_str());
    // The host must have copied the text, because after this change the same text still finds the
    // first symbol and the changed text gives a different one.
    text[0] = 'X'; // the host keeps its own copy of the text
    EXPECT_EQ(first, gensym("kxtest symbol"));
    EXPECT_STREQ(first->s_name, "kxtest symbol");
    EXPECT_NE(first, gensym("Xxtest symbol"));
    EXPECT_NE(gensym(""), nullptr);
}

// Max's standard symbols are this binary's to fetch, as an external does first thing in
// ext_main (no other test of this binary fetches them); Jitter's are the host's data.
TEST(Symbols, MaxStandardSymbolsAreUnusableUntilFetched)
{
    // The table pointer starts null, so any read of a standard symbol before the fetch would go
    // through a null table.
    EXPECT_EQ(_common_symbols, nullptr);
    common_symbols_init();
    ASSERT_EQ(_common_symbols, common_symbols_gettable());
    EXPECT_EQ(_sym_box, gensym("box"));
    EXPECT_EQ(_sym_nothing, gensym(""));
    EXPECT_EQ(_sym_attr_modified, gensym("attr_modified"));
    EXPECT_EQ(_jit_sym_nothing, gensym(""));
    EXPECT_EQ(_jit_sym_jit_matrix, gensym("jit_matrix"));
}

TEST(Symbols, UniqueSymbolSkipsTextsAlreadyInterned)
{
    t_symbol* first = symbol_unique();
    unsigned long long number = 0;
    // The unique name is expected to be "u" and a decimal count; from u000000041 the test builds
    // u000000042 and interns it before asking again.
    ASSERT_EQ(std::sscanf(first->s_name, "u%llu", &number), 1);
    char next[32];
    std::snprintf(next, sizeof next, "u%09llu", number + 1);
    t_symbol* taken = gensym(next); // someone already uses the next text
    t_symbol* second = symbol_unique();
    EXPECT_NE(second, first);
    // Differing from `taken` shows that symbol_unique checks names already interned rather than
    // only counting up.
    EXPECT_NE(second, taken);
}

// One row per atom: the value each of atom_getlong, atom_getfloat and atom_getsym should give for
// it.
struct GetterCase {
    const char* name;
    t_atom atom;
    t_atom_long asLong;
    double asFloat;
    const char* asSymbol;
};

TEST(Atoms, GettersConvertOrGiveNeutralValues)
{
    t_atom object{};
    // The atom points at itself, so atom_getobj can be compared with a known address.
    atom_setobj(&object, &object);
    t_atom semicolon{};
    semicolon.a_type = A_SEMI;
    // Floats go toward zero and clamp to the 64-bit range. The lowest long, -2^63, is exact as a
    // double, so it converts directly. Anything that is not a number gives 0, and anything that is
    // not a symbol gives the empty symbol.
    const GetterCase cases[] = {
        {"long", longAtom(-7), -7, -7.0, ""},
        {"float truncates toward zero", floatAtom(-2.9), -2, -2.9, ""},
        {"positive float truncates", floatAtom(2.9), 2, 2.9, ""},
        {"NaN", floatAtom(std::nan("1")), 0, std::nan("1"), ""},
        {"infinity saturates", floatAtom(INFINITY), INT64_MAX, INFINITY, ""},
        {"minus infinity saturates", floatAtom(-INFINITY), INT64_MIN, -INFINITY, ""},
        {"beyond the range saturates", floatAtom(1e19), INT64_MAX, 1e19, ""},
        {"below the range saturates", floatAtom(-1e19), INT64_MIN, -1e19, ""},
        {"the lowest long", floatAtom(-9223372036854775808.0), INT64_MIN, -9223372036854775808.0, ""},
        {"symbol", symbolAtom("abc"), 0, 0.0, "abc"},
        {"object", object, 0, 0.0, ""},
        {"semicolon", semicolon, 0, 0.0, ""},
        {"nothing", t_atom{}, 0, 0.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(atom_getlong(&c.atom), c.asLong);
        // NaN never equals itself, so the NaN row is checked with isnan and not with a comparison.
        if (std::isnan(c.asFloat))
            EXPECT_TRUE(std::isnan(atom_getfloat(&c.atom)));
        else
            EXPECT_DOUBLE_EQ(atom_getfloat(&c.atom), c.asFloat);
        ASSERT_NE(atom_getsym(&c.atom), nullptr);
        EXPECT_STREQ(atom_getsym(&c.atom)->s_name, c.asSymbol);
    }
    EXPECT_EQ(atom_getobj(&object), &object);
    EXPECT_EQ(atom_getobj(&cases[0].atom), nullptr);
}

TEST(Atoms, AllocArrayReusesABigEnoughArrayAndReplacesASmallOne)
{
    long count = 0;
    t_atom* atoms = nullptr;
    char fresh = 0;
    // With count 0 and no array, a new 3-atom array is made and `fresh` is set.
    ASSERT_EQ(atom_alloc_array(3, &count, &atoms, &fresh), MAX_ERR_NONE);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(fresh);
    t_atom* first = atoms;

    // The count is set back to the capacity it tracks. Asking for 2 keeps the 3-atom array and
    // only lowers the count.
    count = 3;
    ASSERT_EQ(atom_alloc_array(2, &count, &atoms, &fresh), MAX_ERR_NONE);
    EXPECT_EQ(atoms, first);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(fresh);

    // Since 2 < 6, a new array replaces it; only the last array is freed here.
    ASSERT_EQ(atom_alloc_array(6, &count, &atoms, &fresh), MAX_ERR_NONE);
    EXPECT_EQ(count, 6);
    EXPECT_TRUE(fresh);
    sysmem_freeptr(atoms);
}

TEST(AtomText, ParsesAsAPatchBoxDoes)
{
    // The quotes make "a b" one symbol, 1e3 is a float, x1 stays a symbol, and ; and , become
    // their own atom types, which gives 10 atoms.
    const auto atoms = parseAtoms("gldepth @depthmap 1 -2 2.5 \"a b\" 1e3 ; , x1");
    ASSERT_EQ(atoms.size(), 10u);
    const short types[] = {A_SYM, A_SYM, A_LONG, A_LONG, A_FLOAT, A_SYM, A_FLOAT, A_SEMI, A_COMMA, A_SYM};
    for (size_t i = 0; i < atoms.size(); ++i)
        EXPECT_EQ(atoms[i].a_type, types[i]) << i;
    EXPECT_EQ(atoms[3].a_w.w_long, -2);
    EXPECT_STREQ(atoms[5].a_w.w_sym->s_name, "a b");
    EXPECT_DOUBLE_EQ(atoms[6].a_w.w_float, 1000.0);
}

TEST(AtomText, FormatsSoThatTheTextReadsBackTheSame)
{
    const struct {
        t_atom atom;
        const char* text;
    } cases[] = {
        {longAtom(42), "42"},       {floatAtom(2.0), "2."},          {floatAtom(0.1), "0.1"},
        {floatAtom(-1e20), "-1e+20"}, {symbolAtom("a b"), "\"a b\""}, {symbolAtom(""), "\"\""},
        {symbolAtom("open"), "open"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatAtom(c.atom), c.text);
        const auto back = parseAtoms(c.text);
        ASSERT_EQ(back.size(), 1u) << c.text;
        EXPECT_EQ(back[0].a_type, c.atom.a_type) << c.text;
        EXPECT_EQ(formatAtom(back[0]), c.text);
    }
    // An unknown type formats as "?", and an object atom with a null pointer formats as "NULL".
    t_atom unknown{};
    unknown.a_type = 42;
    EXPECT_EQ(formatAtom(unknown), "?");
    t_atom nullObject{};
    atom_setobj(&nullObject, nullptr);
    EXPECT_EQ(formatAtom(nullObject), "NULL");
}

} // namespace
} // namespace kxhost::test
