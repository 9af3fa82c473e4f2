/*
 * Gives tests a host to drive. Host claims the calling thread as the main thread, loads externals,
 * and makes boxes from their text. It also runs deferred and quit work, arms faults, and lists a
 * class's attributes and messages. Box owns one box object and sends messages, attribute sets and
 * gets through the same delivery and attribute code the patch uses. It frees the object, together
 * with its cords, when it is destroyed or reassigned.
 */
#include "platform/max/Host.h"

#include "platform/max/AtomText.h"
#include "platform/max/AttributeAccess.h"
#include "platform/max/Classes.h"
#include "platform/max/Deferral.h"
#include "platform/max/Faults.h"
#include "platform/max/Obex.h"
#include "platform/max/Process.h"
#include "platform/max/Registry.h"
#include "platform/max/Signatures.h"
#include "platform/max/Threads.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kxhost {
namespace {

t_symbol* symbolOf(std::string_view text)
{
    return gensym(std::string(text).c_str());
}

std::string metaText(const AttributeState& attr, std::string_view key)
{
    const auto* atoms = attr.meta(key);
    return atoms ? formatAtoms(*atoms) : std::string();
}

long metaLong(const AttributeState& attr, std::string_view key, long fallback)
{
    const auto* atoms = attr.meta(key);
    // An absent or empty entry gives the fallback.
    return atoms && !atoms->empty() ? static_cast<long>(atom_getlong(atoms->data())) : fallback;
}

// Label and category are single symbols; shown without the quotes formatAtoms would add.
std::string metaSymbol(const AttributeState& attr, std::string_view key)
{
    const auto* atoms = attr.meta(key);
    // Anything else, such as a list, falls back to the formatted text.
    if (atoms && atoms->size() == 1 && atoms->front().a_type == A_SYM)
        return atoms->front().a_w.w_sym->s_name;
    return metaText(attr, key);
}

// A number the attribute declares under key ("min", "max"); none when it declares none.
std::optional<double> metaNumber(const AttributeState& attr, std::string_view key)
{
    const auto* atoms = attr.meta(key);
    // Only a single number counts; a list or a symbol gives none.
    if (!atoms || atoms->size() != 1 || (atoms->front().a_type != A_LONG && atoms->front().a_type != A_FLOAT))
        return std::nullopt;
    return atom_getfloat(atoms->data());
}

} // namespace

Box::~Box()
{
    // A moved-from or empty Box holds null, so freeing does nothing.
    free();
}

Box::Box(Box&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}

Box& Box::operator=(Box&& other) noexcept
{
    // The current box is freed first so it is not leaked; self-assignment is skipped because it
    // would free the box being kept.
    if (this != &other) {
        free();
        box_ = std::exchange(other.box_, nullptr);
    }
    return *this;
}

t_object* Box::jitterObject() const
{
    return static_cast<t_object*>(max_jit_obex_jitob_get(box_));
}

Delivery Box::send(std::string_view selector, std::vector<t_atom> atoms, long inlet)
{
    return deliver(box_, symbolOf(selector), static_cast<long>(atoms.size()), atoms.data(), inlet);
}

Delivery Box::sendText(std::string_view message, long inlet)
{
    // An empty text makes no message and reports notUnderstood.
    auto atoms = parseAtoms(message);
    if (atoms.empty())
        return {};
    t_symbol* selector = atoms.front().a_type == A_SYM ? atoms.front().a_w.w_sym : nullptr;
    // "5" sends int with its one atom, "0.5" sends float, and "1 2 3" sends list with all three
    // atoms.
    if (!selector) {
        // A message starting with a number is an int, float or list message.
        selector = gensym(atoms.size() > 1 ? "list" : atoms.front().a_type == A_FLOAT ? "float" : "int");
        return deliver(box_, selector, static_cast<long>(atoms.size()), atoms.data(), inlet);
    }
    // A leading symbol is the selector and the rest are its arguments, so "size 4 4" sends size
    // with two atoms.
    return deliver(box_, selector, static_cast<long>(atoms.size() - 1), atoms.data() + 1, inlet);
}

t_max_err Box::set(std::string_view attribute, std::vector<t_atom> atoms)
{
    auto target = resolveAttribute(box_, symbolOf(attribute));
    // An unresolved attribute name gives a generic error.
    if (!target)
        return MAX_ERR_GENERIC;
    return setAttribute(*target, static_cast<long>(atoms.size()), atoms.data(), Origin::patch);
}

t_max_err Box::setText(std::string_view attribute, std::string_view atoms)
{
    return set(attribute, parseAtoms(atoms));
}

std::optional<std::vector<t_atom>> Box::get(std::string_view attribute) const
{
    auto target = resolveAttribute(box_, symbolOf(attribute));
    if (!target)
        return std::nullopt;
    long argc = 0;
    t_atom* argv = nullptr;
    if (getAttribute(*target, &argc, &argv, Origin::patch) != MAX_ERR_NONE)
        return std::nullopt;
    // The getter's array is freed on return, after its atoms are copied into the vector.
    std::unique_ptr<t_atom, void (*)(void*)> owned(argv, &sysmem_freeptr);
    return std::vector<t_atom>(argv, argv + argc);
}

std::optional<std::string> Box::assist(long io, long index) const
{
    ObjectRecord* record = recordOf(box_);
    const MethodEntry* assist = record ? record->cls->findMethod(gensym("assist")) : nullptr;
    if (!assist)
        return std::nullopt;
    // A sentinel byte shows whether the method wrote anything.
    char text[512];
    // The fill, plus a marker in the first byte, shows whether the method wrote anything; text
    // that still starts with the marker gives none.
    std::memset(text, 0x7f, sizeof text);
    text[0] = '\x01';
    from_method<AssistMethod>(assist->fn)(box_, nullptr, io, index, text);
    if (text[0] == '\x01')
        return std::nullopt;
    // Forced end, so a method that wrote no terminator still yields at most 511 characters.
    text[511] = '\0';
    return std::string(text);
}

std::size_t Box::outletCount() const
{
    Obex* obex = obexOf(box_);
    return obex ? obex->outletCount() : 0;
}

void Box::connect(int outlet, OutletHandler handler)
{
    connectOutlet(box_, outlet, std::move(handler));
}

void Box::free()
{
    if (!box_)
        return;
    // Cords are removed before the object is freed, so no handler stays keyed to a freed box.
    disconnectOutlets(box_);
    object_free(std::exchange(box_, nullptr));
}

Host::Host()
{
    // The calling thread becomes the main thread before the builtins are set up.
    claimMainThread();
    ensureBuiltins();
}

void Host::load(const std::filesystem::path& external)
{
    loadExternal(external);
}

Box Host::newBox(std::string_view text)
{
    auto atoms = parseAtoms(text);
    // The first atom names the class, and the remaining atoms go to the constructor.
    if (atoms.empty() || atoms.front().a_type != A_SYM)
        return {};
    t_symbol* name = atoms.front().a_w.w_sym;
    ClassRecord* cls = findClass(gensym("box"), name);
    if (!cls || !cls->mnew) {
        hostError(std::string(name->s_name) + ": no such object");
        return {};
    }
    // Accepts only a constructor declared with exactly one type, A_GIMME.
    if (cls->newTypes != std::vector<short>{A_GIMME}) {
        // A box's text reaches its constructor as atoms, which only A_GIMME takes.
        hostError(std::string(name->s_name) + ": the host makes boxes of A_GIMME constructors only");
        return {};
    }
    void* box = from_method<GimmeNew>(cls->mnew)(name, static_cast<long>(atoms.size() - 1), atoms.data() + 1);
    return Box(static_cast<t_object*>(box));
}

Recorder& Host::recorder() const
{
    return kxhost::recorder();
}

std::size_t Host::runDeferred()
{
    return deferQueue().run();
}

std::size_t Host::pendingDeferred() const
{
    return deferQueue().pending();
}

void Host::runQuitTasks()
{
    kxhost::runQuitTasks();
}

void Host::setMaxVersion(short version)
{
    kxhost::setMaxVersion(version);
}

void Host::failCall(std::string_view call, int nth)
{
    kxhost::failCall(call, nth);
}

void Host::clearFaults()
{
    kxhost::clearFaults();
}

std::vector<AttributeInfo> Host::attributes(std::string_view boxClass) const
{
    std::vector<AttributeInfo> result;
    ClassRecord* cls = findClass(gensym("box"), symbolOf(boxClass));
    if (!cls)
        return result;
    std::vector<t_object*> attrs;
    // The wrapped Jitter class's attributes follow the box class's own, and each class's list is
    // copied under that class's shared lock.
    for (ClassRecord* c : {cls, cls->wrapped}) {
        if (!c)
            continue;
        std::shared_lock lock(c->mutex);
        attrs.insert(attrs.end(), c->attributes.begin(), c->attributes.end());
    }
    std::vector<std::string> categories;
    for (t_object* attr : attrs) {
        const AttributeState& state = *attributeState(attr);
        AttributeInfo info;
        info.name = state.name->s_name;
        info.type = state.type->s_name;
        info.category = metaSymbol(state, "category");
        info.order = metaLong(state, "order", 0);
        info.flags = state.flags;
        info.visible = metaLong(state, "invisible", 0) == 0;
        info.label = metaSymbol(state, "label");
        info.style = metaText(state, "style");
        info.size = state.size;
        if (const auto* values = state.meta("enumvals"))
            info.enumvals = *values;
        info.clipMin = metaNumber(state, "min");
        info.clipMax = metaNumber(state, "max");
        // Clip limits set on the attribute itself override the min and max that its metadata
        // declares.
        if (state.clip && state.clip->useMin)
            info.clipMin = state.clip->min;
        if (state.clip && state.clip->useMax)
            info.clipMax = state.clip->max;
        // Categories are ranked by where they first appear in declaration order.
        if (std::find(categories.begin(), categories.end(), info.category) == categories.end())
            categories.push_back(info.category);
        result.push_back(std::move(info));
    }
    auto rank = [&](const AttributeInfo& a) {
        return std::find(categories.begin(), categories.end(), a.category) - categories.begin();
    };
    // Sorts by category rank, then by declared order; the sort is stable, so ties keep declaration
    // order. For example, if "Behavior" appears first, a Behavior attribute with order 2 still
    // precedes a Color attribute with order 1.
    std::stable_sort(result.begin(), result.end(), [&](const AttributeInfo& a, const AttributeInfo& b) {
        return std::pair(rank(a), a.order) < std::pair(rank(b), b.order);
    });
    return result;
}

std::vector<MessageInfo> Host::messages(std::string_view boxClass) const
{
    std::vector<MessageInfo> result;
    ClassRecord* cls = findClass(gensym("box"), symbolOf(boxClass));
    // The box class is scanned before the Jitter class, so a name both define is listed once, with
    // the box method's types.
    for (ClassRecord* c : {cls, cls ? cls->wrapped : nullptr}) {
        if (!c)
            continue;
        std::shared_lock lock(c->mutex);
        for (const auto& [name, entry] : c->methods) {
            // Left out are methods whose only type is A_CANT, methods marked unsimulated, and
            // names already listed.
            const bool private_ = entry.types.size() == 1 && entry.types.front() == A_CANT;
            const std::string_view text = name->s_name;
            const bool known = std::any_of(result.begin(), result.end(),
                                           [text](const MessageInfo& m) { return m.name == text; });
            if (!private_ && !entry.unsimulated && !known)
                result.push_back({name->s_name, entry.types});
        }
    }
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return result;
}

t_object* Host::findJitter(std::string_view name) const
{
    return registry().find(gensym("jitter"), symbolOf(name));
}

t_dictionary* Host::findDictionary(std::string_view name) const
{
    // A dictionary is a host object, so the registry's object is cast back to the dictionary type.
    return reinterpret_cast<t_dictionary*>(registry().find(gensym("dictionary"), symbolOf(name)));
}

} // namespace kxhost
