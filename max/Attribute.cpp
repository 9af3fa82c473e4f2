/*
 * Turns Attribute records into host attribute objects and supplies the accessors behind them.
 * makeAttributes takes a getter and setter from each record, or else from a table of default
 * accessors keyed by the member's C++ type. Those defaults find the member at the attribute's
 * offset inside the wrapped object and convert each element through an Element specialization. A
 * record that declares a number range or a refusal gets guardedSetter installed in the host.
 * guardedSetter finds the record's own setter in a process-wide registry filled while attributes
 * are made. Label, category, order, clip filters and range metadata are then attached to each
 * attribute.
 */
#include "max/Attribute.h"

#include "max/ConsoleStream.h"
#include "max/MethodCast.h"
#include "max/ObjectLayout.h"
#include "max/Symbols.h"

#include <atomic>
#include <cfloat>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace kx::max {
namespace {

long attributeSize(t_object* attr)
{
    // The host returns the size through object_method's pointer result, so the element count is
    // recovered by casting that pointer back to an integer.
    return static_cast<long>(reinterpret_cast<intptr_t>(object_method(attr, symbols::getsize)));
}

// The member's first element: the wrapped object plus the attribute's offset.
std::byte* memberOf(t_object* x, t_object* attr)
{
    // The offset comes back the same way. A null wrapped object gives null, which both default
    // accessors treat as nothing to read or write.
    const auto offset = reinterpret_cast<intptr_t>(object_method(attr, symbols::getoffset));
    std::byte* wrapped = wrappedObject(x);
    return wrapped ? wrapped + offset : nullptr;
}

// How one element is read from and written to an atom, per member type.
template <class E>
struct Element;

template <>
struct Element<char> {
    static void set(char& e, const t_atom& a) { e = static_cast<char>(atom_getlong(&a)); }
    // Going through signed char gives the same number whether char is signed or not: the byte 0xC8
    // reads as -56 either way.
    static void get(const char& e, t_atom& a) { atom_setlong(&a, static_cast<signed char>(e)); }
};
template <>
struct Element<float> {
    static void set(float& e, const t_atom& a) { e = static_cast<float>(atom_getfloat(&a)); }
    static void get(const float& e, t_atom& a) { atom_setfloat(&a, e); }
};
template <>
struct Element<double> {
    static void set(double& e, const t_atom& a) { e = atom_getfloat(&a); }
    static void get(const double& e, t_atom& a) { atom_setfloat(&a, e); }
};
template <>
struct Element<std::int32_t> {
    static void set(std::int32_t& e, const t_atom& a) { e = static_cast<std::int32_t>(atom_getlong(&a)); }
    static void get(const std::int32_t& e, t_atom& a) { atom_setlong(&a, e); }
};
template <>
struct Element<std::int64_t> {
    static void set(std::int64_t& e, const t_atom& a) { e = atom_getlong(&a); }
    static void get(const std::int64_t& e, t_atom& a) { atom_setlong(&a, e); }
};
template <>
struct Element<long long> {
    static void set(long long& e, const t_atom& a) { e = atom_getlong(&a); }
    static void get(const long long& e, t_atom& a) { atom_setlong(&a, e); }
};
template <>
struct Element<short> {
    static void set(short& e, const t_atom& a) { e = static_cast<short>(atom_getlong(&a)); }
    static void get(const short& e, t_atom& a) { atom_setlong(&a, e); }
};
template <>
struct Element<t_symbol*> {
    static void set(t_symbol*& e, const t_atom& a) { e = atom_getsym(&a); }
    static void get(t_symbol* const& e, t_atom& a) { atom_setsym(&a, e); }
};
template <>
struct Element<t_atom> {
    static void set(t_atom& e, const t_atom& a) { e = a; }
    static void get(const t_atom& e, t_atom& a) { a = e; }
};
template <>
struct Element<atom> {
    static void set(atom& e, const t_atom& a) { e = atom{a}; }
    static void get(const atom& e, t_atom& a) { a = e.raw(); }
};
template <>
struct Element<std::string> {
    static void set(std::string& e, const t_atom& a) { e = atom_getsym(&a)->s_name; }
    static void get(const std::string& e, t_atom& a) { atom_setsym(&a, gensym(e.c_str())); }
};
template <>
struct Element<std::u8string> {
    static void set(std::u8string& e, const t_atom& a)
    {
        const char* text = atom_getsym(&a)->s_name;
        // The symbol's bytes are copied unchanged into the u8string, up to its first NUL.
        e.assign(reinterpret_cast<const char8_t*>(text), std::strlen(text));
    }
    static void get(const std::u8string& e, t_atom& a)
    {
        atom_setsym(&a, gensym(std::string(e.begin(), e.end()).c_str()));
    }
};
template <>
struct Element<std::filesystem::path> {
    static void set(std::filesystem::path& e, const t_atom& a)
    {
        const char* text = atom_getsym(&a)->s_name;
        e = std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text), std::strlen(text)));
    }
    static void get(const std::filesystem::path& e, t_atom& a)
    {
        const std::u8string utf8 = e.u8string();
        std::string text(utf8.begin(), utf8.end());
        // Backslashes become forward slashes, so a path such as C:\a\b reaches the host as C:/a/b.
        for (char& c : text)
            if (c == '\\')
                c = '/';
        atom_setsym(&a, gensym(text.c_str()));
    }
};

// A member that other threads read while the Max thread writes it: the element's own
// conversion, on one load or one store.
template <class E>
struct Element<std::atomic<E>> {
    static void set(std::atomic<E>& e, const t_atom& a)
    {
        // The value is converted into a local first, so readers on other threads see a single
        // store of the finished value.
        E value{};
        Element<E>::set(value, a);
        e.store(value);
    }
    static void get(const std::atomic<E>& e, t_atom& a) { Element<E>::get(e.load(), a); }
};

// Host callbacks: an exception (a text that cannot be allocated) is posted on the box and
// refuses the value; the elements before it keep what they were given.
template <class E>
t_max_err defaultSetter(t_object* x, t_object* attr, long argc, t_atom* argv)
{
    try {
        const long size = attributeSize(attr);
        auto* member = reinterpret_cast<E*>(memberOf(x, attr));
        if (member == nullptr)
            return 0;
        // Only as many elements as both the member and the arguments hold are written. With size 3
        // and 5 atoms, 3 are written. With 2 atoms, 2 are written and the third keeps its value.
        const long n = std::min(size, argc);
        for (long i = 0; i < n; ++i)
            Element<E>::set(member[i], argv[i]);
        return 0;
    } catch (...) {
        utility::postCurrentException(boxOfWrapped(x));
        return -1;
    }
}

template <class E>
t_max_err defaultGetter(t_object* x, t_object* attr, long* argc, t_atom** argv)
{
    try {
        const long size = attributeSize(attr);
        // Sizes argv to exactly size atoms before any element is written; an allocation failure
        // throws into the catch below.
        prepareGetterAtoms(argc, argv, size);
        const auto* member = reinterpret_cast<const E*>(memberOf(x, attr));
        if (member == nullptr)
            return 0;
        for (long i = 0; i < size; ++i)
            Element<E>::get(member[i], (*argv)[i]);
        return 0;
    } catch (...) {
        postGetterFailure(boxOfWrapped(x), attr);
        return -1;
    }
}

// Member type M keeps its elements as E (a bare nullptr_t binding stands for atoms).
template <class M, class E = M>
std::pair<const std::type_index, DefaultAccessors> row(t_symbol* type)
{
    // Maps the member type's typeid to the accessors instantiated for its element type, plus the
    // host type symbol the attribute is declared with.
    return {std::type_index(typeid(M)), DefaultAccessors{&defaultSetter<E>, &defaultGetter<E>, type}};
}

const std::unordered_map<std::type_index, DefaultAccessors>& accessorTable()
{
    // Integer widths as this platform has them: a 32-bit long of the host's Windows build is
    // int32_t, and every 64-bit integer is the host's "atom_long".
    static const std::unordered_map<std::type_index, DefaultAccessors> table{
        row<char>(_sym_char),
        row<float>(_sym_float32),
        row<double>(_sym_float64),
        row<std::int32_t>(symbols::int32),
        row<std::int64_t>(symbols::atom_long),
        row<long long>(symbols::atom_long),
        row<t_symbol*>(symbols::symbol),
        row<t_atom>(_sym_atom),
        row<atom>(_sym_atom),
        row<std::nullptr_t, t_atom>(_sym_atom),
        row<short>(symbols::filepath),
        row<std::string>(symbols::symbol),
        row<std::u8string>(symbols::symbol),
        row<std::filesystem::path>(symbols::filepath),
        row<std::atomic<std::int32_t>>(symbols::int32),
        row<std::atomic<float>>(_sym_float32),
        row<std::atomic<t_symbol*>>(symbols::symbol),
    };
    return table;
}

// A label or category: one symbol even when it holds blanks.
bool addQuotedMeta(t_object* attr, const char* name, const std::string& text)
{
    // The quotes make the host's parse keep the blanks inside, so "Depth range" stays one symbol
    // instead of two.
    const std::string quoted = '"' + text + '"';
    return object_addattr_parse(attr, name, symbols::symbol, 0, quoted.c_str()) == 0;
}

void fail(const char* what)
{
    throw std::runtime_error(what);
}

void addProperty(t_object* attr, const Attribute::Property& property)
{
    if (const auto* clip = std::get_if<Attribute::Clip>(&property)) {
        // An absent bound lets every value through on that side.
        const double min = clip->min.value_or(std::numeric_limits<double>::lowest());
        const double max = clip->max.value_or(std::numeric_limits<double>::max());
        if (attr_addfilterset_clip(attr, min, max, 1, 1) != 0)
            fail("failed to add c74::max::attribute clip");
        return;
    }
    const auto* meta = std::get_if<Attribute::Meta>(&property);
    if (meta == nullptr)
        fail("Attribute::properties contains unknown variant");
    // The meta value is one atom, a list of atoms or monostate. Monostate and an empty list add
    // nothing.
    std::vector<t_atom> atoms;
    if (const auto* one = std::get_if<atom>(&meta->value))
        atoms.push_back(one->raw());
    else if (const auto* list = std::get_if<std::vector<atom>>(&meta->value))
        for (const auto& a : *list)
            atoms.push_back(a.raw());
    else if (!std::holds_alternative<std::monostate>(meta->value))
        fail("Attribute::Meta contains unknown variant");
    if (atoms.empty())
        return;
    // The declared host type comes from the first atom's tag, so a mixed list is declared as its
    // first element's type.
    if (object_addattr_atoms(attr, meta->name.c_str(), atomTypeSymbol(atoms.front().a_type), 0,
                             static_cast<long>(atoms.size()), atoms.data()) != 0)
        fail("failed to add c74::max::attribute attributes");
}

// The setters behind a check (numbers only) or a gate, by the host attribute object that
// calls them. Filled while classes are defined and read by every later set; an attribute
// object lives as long as its class, which is as long as the process.
class GuardedSetters {
public:
    struct Entry {
        // Name and type are passed to checkedNumbers; numbers is the range when the record limits
        // values to numbers, gate the refusal, and setter the record's own setter called once the
        // checks pass.
        std::string name;
        t_symbol* type;
        std::optional<NumberRange> numbers;
        AttributeGate gate;
        AttributeSetter setter;
    };

    void add(const t_object* attr, Entry entry)
    {
        // Writers take the lock exclusively; find takes it shared, so concurrent sets only contend
        // while classes are being defined.
        const std::unique_lock lock(mutex_);
        entries_.insert_or_assign(attr, std::move(entry));
    }

    // Valid for the process: entries are never removed.
    const Entry* find(const t_object* attr) const
    {
        const std::shared_lock lock(mutex_);
        const auto it = entries_.find(attr);
        // The pointer stays usable after the lock is released because unordered_map elements keep
        // their addresses across the rehashes later inserts cause.
        return it == entries_.end() ? nullptr : &it->second;
    }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<const t_object*, Entry> entries_;
};

GuardedSetters& guardedSetters()
{
    static GuardedSetters setters;
    return setters;
}

// The host's setter of an attribute whose record takes numbers only or names a refusal: a
// value that is no number is refused first, whatever the object's state; then the gate, for
// every value including an empty one; then the record's setter with the numbers kept in
// range. The host is never handed an exception; what escapes is posted and refuses the value.
t_max_err guardedSetter(t_object* x, t_object* attr, long argc, t_atom* argv)
{
    try {
        const GuardedSetters::Entry* guarded = guardedSetters().find(attr);
        // An attribute object with no registered entry is refused.
        if (guarded == nullptr)
            return -1;
        const Atoms given = atoms(argc, argv);
        // An empty set skips the number check, so only the gate decides, and the record's setter
        // then receives zero atoms.
        const bool check = guarded->numbers && !given.empty();
        std::vector<t_atom> numbers;
        if (check)
            numbers = checkedNumbers(guarded->name, guarded->type, *guarded->numbers, given);
        // A gate that answers true refuses the value before the record's setter runs.
        if (guarded->gate != nullptr && guarded->gate(x, attr))
            return -1;
        if (check)
            return guarded->setter(x, attr, static_cast<long>(numbers.size()), numbers.data());
        return guarded->setter(x, attr, argc, argv);
    } catch (...) {
        utility::postCurrentException(boxOfWrapped(x));
        return -1;
    }
}

// The range of a numbers-only attribute, as the inspector reads it.
void addRange(t_object* attr, const NumberRange& range)
{
    // Only the bounds that are present are added, as float64. A range with min 0 and no max gets
    // "min" 0.0 alone.
    for (const auto& [name, bound] : {std::pair{"min", range.min}, std::pair{"max", range.max}}) {
        if (!bound)
            continue;
        t_atom value;
        atom_setfloat(&value, *bound);
        if (object_addattr_atoms(attr, name, _sym_float64, 0, 1, &value) != 0)
            fail("failed to add c74::max::attribute attributes");
    }
}

} // namespace

const DefaultAccessors* defaultAccessors(const std::type_info& type)
{
    // The lookup is by exact type; an unlisted type gets null, and a record without its own
    // accessors then has none.
    const auto& table = accessorTable();
    const auto it = table.find(std::type_index(type));
    return it == table.end() ? nullptr : &it->second;
}

t_max_err readOnlySetter(t_object*, t_object*, long, t_atom*)
{
    // Installed for read-only records that give no setter of their own, so every set is refused.
    return -1;
}

void postGetterFailure(t_object* box, t_object* attr) noexcept
{
    auto* name = static_cast<t_symbol*>(object_method(attr, _sym_getname));
    try {
        // Building the prefix can throw, so the fallback posts the same exception without it.
        const std::string context = std::string("get ") + (name ? name->s_name : "") + ": ";
        utility::postCurrentException(box, context);
    } catch (...) {
        utility::postCurrentException(box);
    }
}

void prepareGetterAtoms(long* argc, t_atom** argv, long count)
{
    // A buffer already large enough is reused and only its count trimmed: argc 4 asked for 2
    // becomes 2 with the same storage.
    if (*argc >= count && *argv != nullptr) {
        *argc = count;
        return;
    }
    // Otherwise the old buffer is released and a new one allocated. A count of 0 leaves argc 0 and
    // argv null.
    if (*argv != nullptr)
        sysmem_freeptr(*argv);
    *argc = 0;
    *argv = nullptr;
    if (count > 0 && atom_alloc_array(count, argc, argv, nullptr) != 0)
        throw std::bad_alloc();
}

std::vector<t_object*> makeAttributes(const std::string& category, const std::vector<Attribute>& records)
{
    std::vector<t_object*> made;
    // Order positions start at 1 and follow the records' order in the vector.
    long order = 0;
    for (const auto& record : records) {
        const Attribute::Binding& binding = record.binding;
        const DefaultAccessors* defaults = defaultAccessors(*binding.type);
        // The record's own getter wins; otherwise the type's default is used, or null when the
        // type has none.
        AttributeGetter getter = binding.getter ? binding.getter : (defaults ? defaults->getter : nullptr);
        AttributeSetter setter = binding.setter;
        // The setter comes from the record first, then readOnlySetter for a read-only record, then
        // the type's default, else null.
        if (setter == nullptr)
            setter = binding.readonly ? &readOnlySetter : (defaults ? defaults->setter : nullptr);
        // Guarding needs something to check and a setter to hand the value to; a read-only record
        // is never guarded.
        const bool guarded =
            (binding.refusal != nullptr || binding.numbers) && setter != nullptr && !binding.readonly;
        // The record's setter is kept before it is replaced, so guardedSetter can call it after
        // its checks.
        const AttributeSetter recordSetter = setter;
        if (guarded)
            setter = &guardedSetter;
        long flags = static_cast<long>(record.flags);
        if (binding.readonly)
            flags |= ATTR_SET_OPAQUE;
        // A type without default accessors is declared to the host as atom.
        t_symbol* type = defaults ? defaults->type : _sym_atom;
        const auto get = asMethod(getter);
        const auto set = asMethod(setter);

        t_object* attr = nullptr;
        // Offset 0 means the record names no member: the attribute is made without one and relies
        // on the record's accessors. Otherwise a count of 1 makes a scalar and any other count an
        // array of that many elements.
        if (binding.offset != 0 && binding.count == 1)
            attr = attr_offset_new(record.name.c_str(), type, flags, get, set, static_cast<long>(binding.offset));
        else if (binding.offset != 0)
            attr = attr_offset_array_new(record.name.c_str(), type, binding.count, flags, get, set, 0,
                                         static_cast<long>(binding.offset));
        else
            attr = attribute_new(record.name.c_str(), type, flags, get, set);
        if (attr == nullptr)
            fail("failed to add c74::max::attribute");
        // Registered under the new attribute object, the same pointer guardedSetter receives when
        // the host calls it.
        if (guarded)
            guardedSetters().add(attr, {record.name, type, binding.numbers, binding.refusal, recordSetter});

        if (!addQuotedMeta(attr, "label", record.label))
            fail("failed to add c74::max::attribute label");
        if (!addQuotedMeta(attr, "category", category))
            fail("failed to add c74::max::attribute category");
        t_atom position;
        atom_setlong(&position, ++order);
        if (object_addattr_atoms(attr, "order", _sym_long, 0, 1, &position) != 0)
            fail("failed to add c74::max::attribute order");
        for (const auto& property : record.properties)
            addProperty(attr, property);
        // Range metadata is added only for guarded records with numbers, matching the check
        // guardedSetter applies.
        if (guarded && binding.numbers)
            addRange(attr, *binding.numbers);
        made.push_back(attr);
    }
    return made;
}

} // namespace kx::max
