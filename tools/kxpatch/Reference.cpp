#include "tools/kxpatch/Reference.h"

#include "platform/max/AtomText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kxpatch {
namespace {

using kxhost::AttributeInfo;

bool isNumber(const t_atom& a)
{
    return a.a_type == A_LONG || a.a_type == A_FLOAT;
}

bool integral(const AttributeInfo& declared)
{
    return declared.type == "int32" || declared.type == "long" || declared.type == "char" ||
           declared.type == "atom_long";
}

bool numeric(const AttributeInfo& declared)
{
    return integral(declared) || declared.type == "float32" || declared.type == "float64";
}

// An atom's text as a patch shows it, a symbol's without quotes.
std::string plain(const t_atom& a)
{
    return a.a_type == A_SYM && a.a_w.w_sym ? a.a_w.w_sym->s_name : kxhost::formatAtom(a);
}

// A menu item as the setter compares it: the text before the item's first ':'.
std::string menuKey(const t_atom& item)
{
    const std::string text = plain(item);
    return text.substr(0, text.find(':'));
}

bool within(const AttributeInfo& declared, double v)
{
    return (!declared.clipMin || v >= *declared.clipMin) && (!declared.clipMax || v <= *declared.clipMax);
}

// The first number changed to one the limits let through.
std::optional<std::vector<t_atom>> otherNumbers(const AttributeInfo& declared, std::span<const t_atom> current)
{
    const double v = current.empty() ? 0 : atom_getfloat(current.data());
    std::vector<double> candidates{v + 1, v - 1};
    if (!integral(declared))
        candidates.push_back(v / 2);
    for (const auto& bound : {declared.clipMin, declared.clipMax})
        if (bound)
            candidates.push_back(*bound);
    for (const double c : candidates) {
        if (c == v || !within(declared, c) || !std::isfinite(c))
            continue;
        std::vector<t_atom> value(current.begin(), current.end());
        if (value.empty())
            value.resize(1);
        value[0] = integral(declared) ? kxhost::longAtom(static_cast<t_atom_long>(c)) : kxhost::floatAtom(c);
        return value;
    }
    return std::nullopt;
}

// A table cell's text: a '|' would end the cell, also inside a code span.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '|')
            out += '\\';
        out += c;
    }
    return out;
}

std::string code(std::string_view text)
{
    return "`" + escaped(text) + "`";
}

std::string number(double v)
{
    return fmt::format("{}", v);
}

std::string typeText(const AttributeInfo& declared)
{
    return declared.size > 1 ? fmt::format("{} × {}", declared.type, declared.size) : declared.type;
}

std::string valueText(const std::optional<std::vector<t_atom>>& value)
{
    if (!value)
        return "(none reported)";
    if (value->empty())
        return "(empty)";
    return code(kxhost::formatAtoms(*value));
}

std::string limitsAndMenu(const AttributeInfo& declared)
{
    std::vector<std::string> parts;
    if (!declared.enumvals.empty()) {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < declared.enumvals.size(); ++i) {
            const std::string item = plain(declared.enumvals[i]);
            items.push_back(declared.style == "enumindex" ? fmt::format("`{}` {}", i, escaped(item)) : code(item));
        }
        parts.push_back(fmt::format("{}", fmt::join(items, ", ")));
    }
    if (declared.clipMin && declared.clipMax)
        parts.push_back(fmt::format("{} to {}", number(*declared.clipMin), number(*declared.clipMax)));
    else if (declared.clipMin)
        parts.push_back("from " + number(*declared.clipMin));
    else if (declared.clipMax)
        parts.push_back("up to " + number(*declared.clipMax));
    if (declared.style == "onoff")
        parts.push_back("`0` off, `1` on");
    return fmt::format("{}", fmt::join(parts, "; "));
}

const char* whileOpenText(WhileOpen w)
{
    switch (w) {
    case WhileOpen::refused:
        return "refused";
    case WhileOpen::readOnly:
        return "read-only";
    case WhileOpen::taken:
        break;
    }
    return "taken";
}

std::string argumentsText(const std::vector<short>& types)
{
    if (types.empty())
        return "none";
    std::vector<std::string> words;
    for (const short t : types) {
        switch (t) {
        case A_GIMME:
            words.emplace_back("any atoms");
            break;
        case A_LONG:
            words.emplace_back("int");
            break;
        case A_FLOAT:
            words.emplace_back("float");
            break;
        case A_SYM:
            words.emplace_back("symbol");
            break;
        default:
            words.emplace_back(fmt::format("type {}", t));
        }
    }
    return fmt::format("{}", fmt::join(words, ", "));
}

// What a box answered to a set: its code and its posts.
struct Answer {
    t_max_err code = 0;
    std::vector<kxhost::Event> posts;
};

Answer trySet(kxhost::Host& host, kxhost::Box& box, const std::string& attribute, const std::vector<t_atom>& value)
{
    const auto since = host.recorder().lastSequence();
    Answer answer{box.set(attribute, value), {}};
    host.runDeferred();
    for (auto& e : host.recorder().eventsSince(since))
        if (e.kind == kxhost::EventKind::post && e.owner == box.object())
            answer.posts.push_back(std::move(e));
    return answer;
}

bool saysOpen(const Answer& answer)
{
    return std::any_of(answer.posts.begin(), answer.posts.end(), [](const kxhost::Event& e) {
        return e.level == kxhost::PostLevel::warn && e.text.find("Read-only while sensor is open") != std::string::npos;
    });
}

std::string postsText(const Answer& answer)
{
    std::string text;
    for (const auto& e : answer.posts)
        text += "\n" + e.line;
    return text;
}

WhileOpen tryWhileOpen(kxhost::Host& host, kxhost::Box& open, kxhost::Box& closed, const AttributeInfo& declared)
{
    const auto current = open.get(declared.name);
    const auto other = otherValue(declared, current ? std::span<const t_atom>(*current) : std::span<const t_atom>());
    if (!current || !other)
        throw std::runtime_error("reference: no value to try @" + declared.name + " with");
    const Answer answer = trySet(host, open, declared.name, *other);
    if (saysOpen(answer))
        return WhileOpen::refused;
    if (answer.code == 0) {
        if (!current->empty())
            trySet(host, open, declared.name, *current);
        return WhileOpen::taken;
    }
    if (trySet(host, closed, declared.name, *other).code == 0)
        throw std::runtime_error("reference: @" + declared.name + " " + kxhost::formatAtoms(*other) +
                                 " is taken by a closed box and refused by an open one:" + postsText(answer));
    return WhileOpen::taken;
}

bool answeredOpen(const std::vector<kxhost::Event>& events, const kxhost::Box& box)
{
    return std::any_of(events.begin(), events.end(), [&](const kxhost::Event& e) {
        return e.owner == box.object() && e.kind == kxhost::EventKind::outlet && e.selector == "open" &&
               e.atoms.size() == 1 && atom_getlong(e.atoms.data()) == 1;
    });
}

} // namespace

std::vector<AttributeEntry> describeAttributes(kxhost::Host& host, kxhost::Box& box, const std::string& made,
                                               const std::string& opens)
{
    std::vector<AttributeEntry> attributes;
    for (auto& declared : host.attributes(made.substr(0, made.find(' ')))) {
        AttributeEntry entry{std::move(declared), {}, WhileOpen::taken};
        entry.value = box.get(entry.declared.name);
        if (readOnly(entry.declared))
            entry.whileOpen = WhileOpen::readOnly;
        attributes.push_back(std::move(entry));
    }

    const std::string twin = made + " " + opens + " @verbose 1";
    kxhost::Box closed = host.newBox(twin);
    kxhost::Box open = host.newBox(twin);
    if (!closed || !open)
        throw std::runtime_error("reference: could not make a box \"" + twin + "\"");
    const auto since = host.recorder().lastSequence();
    open.send("open");
    host.runDeferred();
    const auto events = host.recorder().eventsSince(since);
    if (!answeredOpen(events, open)) {
        std::string posted;
        for (const auto& e : events)
            if (e.kind == kxhost::EventKind::post && e.level == kxhost::PostLevel::error)
                posted += "\n" + e.line;
        throw std::runtime_error("reference: the box \"" + twin + "\" does not open:" + posted);
    }
    for (auto& entry : attributes)
        if (entry.declared.visible && entry.whileOpen != WhileOpen::readOnly)
            entry.whileOpen = tryWhileOpen(host, open, closed, entry.declared);
    open.send("close");
    host.runDeferred();
    return attributes;
}

bool readOnly(const AttributeInfo& declared)
{
    return (declared.flags & (ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER)) != 0;
}

std::optional<std::vector<t_atom>> otherValue(const AttributeInfo& declared, std::span<const t_atom> current)
{
    if (!declared.enumvals.empty()) {
        const std::string now = current.empty() ? "" : menuKey(current.front());
        for (std::size_t i = 0; i < declared.enumvals.size(); ++i) {
            if (declared.style == "enumindex") {
                if (now != std::to_string(i))
                    return std::vector{kxhost::longAtom(static_cast<t_atom_long>(i))};
                continue;
            }
            const t_atom& item = declared.enumvals[i];
            const std::string key = menuKey(item);
            if (key != now)
                return std::vector{isNumber(item) ? item : kxhost::symbolAtom(key)};
        }
        return std::vector<t_atom>(current.begin(), current.end());
    }
    if (declared.style == "onoff")
        return std::vector{kxhost::longAtom(!current.empty() && atom_getlong(current.data()) != 0 ? 0 : 1)};
    if (numeric(declared) || (!current.empty() && std::all_of(current.begin(), current.end(), isNumber)))
        return otherNumbers(declared, current);
    return std::vector{kxhost::symbolAtom("kxpatch-reference")};
}

std::string referenceMarkdown(std::string_view boxClass, const std::vector<AttributeEntry>& attributes,
                              const std::vector<kxhost::MessageInfo>& messages)
{
    std::string out = fmt::format(
        "# {0}: attributes and messages\n"
        "\n"
        "Written by the patch runner's `reference` command from a `{0}` box: each attribute as its\n"
        "class declares it to the host, its value on a box just made, and what an open box does with a\n"
        "change of it. Do not edit it by hand: README.md says how to write it again.\n"
        "\n"
        "- type: what the host stores (`int32`, `float32`, `float64`, `symbol`, `filepath`; `atom` for a\n"
        "  value the box reads and reports itself), and how many values when more than one.\n"
        "- default: what `get` answers on a box just made, as the runner prints it (`1.` is a float).\n"
        "- limits or menu: the menu the inspector offers (where an entry has a number before it, the box\n"
        "  takes and reports that number), and the bounds the host clips a number to.\n"
        "- while open: `refused` when the box refuses a change while its camera is open (with\n"
        "  `@verbose 1` it warns \"NAME: Read-only while sensor is open\"), `read-only` when only the box\n"
        "  sets it, `taken` when it does the same with a change whether the camera is open or not.\n",
        boxClass);

    std::string category;
    for (const auto& a : attributes) {
        if (!a.declared.visible)
            continue;
        if (a.declared.category != category) {
            category = a.declared.category;
            out += fmt::format("\n## {}\n\n", category);
            out += "| attribute | type | default | limits or menu | while open | label |\n";
            out += "|---|---|---|---|---|---|\n";
        }
        out += fmt::format("| {} | {} | {} | {} | {} | \"{}\" |\n", code(a.declared.name), typeText(a.declared),
                           valueText(a.value), limitsAndMenu(a.declared), whileOpenText(a.whileOpen),
                           escaped(a.declared.label));
    }

    out += "\n## Hidden attributes\n\n"
           "Not shown by the inspector: deprecated names that set the attribute they name, and values\n"
           "only the system sets.\n\n"
           "| attribute | category | type | label |\n"
           "|---|---|---|---|\n";
    for (const auto& a : attributes)
        if (!a.declared.visible)
            out += fmt::format("| {} | {} | {} | \"{}\" |\n", code(a.declared.name), a.declared.category,
                               typeText(a.declared), escaped(a.declared.label));

    out += "\n## Messages\n\n"
           "Besides setting an attribute (`NAME VALUES...`) and asking for it (`getNAME`).\n\n"
           "| message | arguments |\n"
           "|---|---|\n";
    for (const auto& m : messages)
        out += fmt::format("| {} | {} |\n", code(m.name), argumentsText(m.types));
    return out;
}

} // namespace kxpatch
