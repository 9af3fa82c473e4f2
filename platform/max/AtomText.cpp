/*
 * Converts between the text of a patch box and lists of atoms. parseAtoms splits on whitespace and
 * on ';' and ','; it takes a double-quoted run as one symbol and passes every other token to
 * numberOrSymbol, which tries an integer, then a float, then a symbol. formatAtom writes one atom
 * back out, quoting empty symbols and those with blanks, and formatAtoms joins the atoms with
 * single spaces.
 */
#include "platform/max/AtomText.h"

#include "platform/max/Objects.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace kxhost {
namespace {

t_atom numberOrSymbol(const std::string& token)
{
    t_atom atom{};
    t_atom_long integer = 0;
    const char* end = token.data() + token.size();
    // from_chars must consume the whole token: "12" becomes a long, but "12abc", "+5" and integers
    // out of range fall through.
    if (auto [ptr, ec] = std::from_chars(token.data(), end, integer); ec == std::errc() && ptr == end) {
        atom_setlong(&atom, integer);
        return atom;
    }
    // The digit test keeps "inf", "nan" and the like as symbols even though strtod reads them;
    // "+5" and "1e3" become floats.
    const bool hasDigit = token.find_first_of("0123456789") != std::string::npos;
    char* parsed = nullptr;
    const double value = std::strtod(token.c_str(), &parsed);
    if (hasDigit && parsed == token.c_str() + token.size()) {
        atom_setfloat(&atom, value);
        return atom;
    }
    atom_setsym(&atom, gensym(token.c_str()));
    return atom;
}

} // namespace

std::vector<t_atom> parseAtoms(std::string_view text)
{
    std::vector<t_atom> atoms;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        t_atom atom{};
        if (c == ';' || c == ',') {
            atom.a_type = c == ';' ? A_SEMI : A_COMMA;
            atoms.push_back(atom);
            ++i;
            continue;
        }
        std::string token;
        if (c == '"') {
            // A backslash takes the next character literally. An unterminated quote runs to the
            // end of the text, and "" gives the empty symbol.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                token += text[i];
            }
            ++i; // the closing quote
            atom_setsym(&atom, gensym(token.c_str()));
            atoms.push_back(atom);
            continue;
        }
        // A bare token stops at ';' or ',' as well, so "a;b" gives three atoms.
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != ';' &&
               text[i] != ',')
            token += text[i++];
        atoms.push_back(numberOrSymbol(token));
    }
    return atoms;
}

std::string formatAtom(const t_atom& atom)
{
    switch (atom.a_type) {
    case A_LONG:
        return std::to_string(atom.a_w.w_long);
    case A_FLOAT: {
        // The 'n' in the test covers "inf" and "nan"; the 'e' covers exponent forms such as
        // "1e+20".
        std::string text = fmt::format("{}", atom.a_w.w_float);
        if (text.find_first_of(".eEn") == std::string::npos)
            text += '.'; // 2. reads back as a float, 2 would not
        return text;
    }
    case A_SYM: {
        // A null symbol is written as the quoted empty string.
        const std::string name = atom.a_w.w_sym ? atom.a_w.w_sym->s_name : "";
        if (name.empty() || name.find_first_of(" \t\n") != std::string::npos)
            return "\"" + name + "\"";
        return name;
    }
    case A_OBJ: {
        t_symbol* cls = classNameOf(atom.a_w.w_obj);
        return cls ? cls->s_name : "NULL";
    }
    case A_SEMI:
        return ";";
    case A_COMMA:
        return ",";
    case A_NOTHING:
        return "";
    default:
        return "?";
    }
}

std::string formatAtoms(std::span<const t_atom> atoms)
{
    std::string text;
    for (const t_atom& atom : atoms) {
        if (!text.empty())
            text += ' ';
        text += formatAtom(atom);
    }
    return text;
}

} // namespace kxhost
