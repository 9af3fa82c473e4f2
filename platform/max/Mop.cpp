// The built-in matrix operator ("jit_mop"): a class template with variable counts, and per
// box an instance with its input and output io objects ("jit_mop_io").
#include "platform/max/Classes.h"
#include "platform/max/Faults.h"
#include "platform/max/JitterApi.h"
#include "platform/max/Obex.h"
#include "platform/max/Signatures.h"

#include <algorithm>
#include <string>
#include <cstddef>

namespace kxhost {
namespace {

// The memory layout of a jit_mop object after its header; registerMopClasses exposes the three
// counts as long attributes by their offsets.
struct MopObject {
    t_object ob;
    int32_t inputcount;
    int32_t outputcount;
    int32_t adapt;
};

// The memory layout of an io object; registerMopClasses exposes both fields as attributes by their
// offsets.
struct IoObject {
    t_object ob;
    t_symbol* matrixname;
    t_object* matrix;
};

// Per-io state: max_jit_mop_matrixout_new sets the outlet and max_jit_mop_io_getoutlet reads it;
// linked stays true until a nolink call clears it.
struct IoState final : NativeState {
    Outlet* outlet = nullptr;
    bool linked = true;
};

// The mop owns its io objects. This destructor runs when freeObject destroys the mop's record, so
// freeing the mop also frees every io object it holds.
struct MopState final : NativeState {
    std::vector<t_object*> inputs;
    std::vector<t_object*> outputs;

    ~MopState() override
    {
        for (t_object* io : inputs)
            freeObject(io);
        for (t_object* io : outputs)
            freeObject(io);
    }
};

struct Classes {
    ClassRecord* mop = nullptr;
    ClassRecord* io = nullptr;
};

// Filled in by registerMopClasses. Before that both classes are null, allocateObject refuses a
// null class, and so newIo and mopNew answer null.
Classes& classes()
{
    static Classes instance;
    return instance;
}

t_object* newIo()
{
    t_object* io = allocateObject(classes().io);
    if (io)
        recordOf(io)->native = std::make_unique<IoState>();
    return io;
}

// Serves both as the registered constructor and as max_jit_mop_setup's way of making a box's
// instance; the mop starts with adapt at 1 and with empty io lists.
void* mopNew(intptr_t inputs, intptr_t outputs)
{
    t_object* obj = allocateObject(classes().mop);
    if (!obj)
        return nullptr;
    auto* mop = reinterpret_cast<MopObject*>(obj);
    mop->inputcount = static_cast<int32_t>(inputs);
    mop->outputcount = static_cast<int32_t>(outputs);
    mop->adapt = 1;
    recordOf(obj)->native = std::make_unique<MopState>();
    return obj;
}

// 1-based, as the mop's callers count; null outside the range.
t_object* ioAt(const std::vector<t_object*>& ios, intptr_t index)
{
    // For example, index 1 selects ios[0]; index 0 or an index above ios.size() gives null.
    return index >= 1 && static_cast<size_t>(index) <= ios.size() ? ios[static_cast<size_t>(index - 1)] : nullptr;
}

void* mopGetInput(t_object* x, intptr_t index)
{
    auto* state = nativeOf<MopState>(x);
    return state ? ioAt(state->inputs, index) : nullptr;
}

void* mopGetOutput(t_object* x, intptr_t index)
{
    auto* state = nativeOf<MopState>(x);
    return state ? ioAt(state->outputs, index) : nullptr;
}

// The box's own jit_mop instance, which max_jit_mop_setup made; it is null before setup.
t_object* boxMop(void* box)
{
    return static_cast<t_object*>(max_jit_obex_adornment_get(box, gensym("jit_mop")));
}

// Appends count new io objects after any already there, then sets the matching count field from
// the list size. A box with 2 inputs that adds 3 therefore reports 5, and a count of 0 only
// rewrites the field.
t_jit_err addIos(void* box, long count, bool outputs, const char* call)
{
    t_object* mop = boxMop(box);
    auto* state = nativeOf<MopState>(mop);
    if (!state || count < 0 || injectedFailure(call))
        return JIT_ERR_INVALID_OBJECT;
    auto& ios = outputs ? state->outputs : state->inputs;
    for (long i = 0; i < count; ++i) {
        t_object* io = newIo();
        if (!io)
            return JIT_ERR_OUT_OF_MEM;
        ios.push_back(io);
    }
    auto* record = reinterpret_cast<MopObject*>(mop);
    (outputs ? record->outputcount : record->inputcount) = static_cast<int32_t>(ios.size());
    return JIT_ERR_NONE;
}

// c counts from 1, as ioAt does; an index out of range or a slot without IoState gives
// JIT_ERR_INVALID_OBJECT.
t_jit_err unlink(void* mop, long c, bool output, const char* call)
{
    auto* state = nativeOf<MopState>(mop);
    if (!state || injectedFailure(call))
        return JIT_ERR_INVALID_OBJECT;
    auto* io = nativeOf<IoState>(ioAt(output ? state->outputs : state->inputs, c));
    if (!io)
        return JIT_ERR_INVALID_OBJECT;
    io->linked = false;
    return JIT_ERR_NONE;
}

void postNotSimulated(const char* name)
{
    hostError(std::string("not simulated: ") + name + " of the mop wrap");
}

// A message, called with its selector.
void messageNotSimulated(void*, t_symbol* s, long, t_atom*)
{
    postNotSimulated(s ? s->s_name : "");
}

// "notify" comes with the sender's name, the message, the sender and its data.
t_max_err notifyNotSimulated(void*, t_symbol*, t_symbol*, void*, void*)
{
    postNotSimulated("notify");
    return MAX_ERR_NONE;
}

// Uses the attribute type "long" and no getter or setter, so the value is read and written at the
// offset.
void addLongAttribute(ClassRecord* cls, const char* name, long offset)
{
    addAttribute(cls, attr_offset_new(name, gensym("long"), 0, nullptr, nullptr, offset));
}

} // namespace

// Installs a stub for each standard message whose OWN flag is clear. Each stub posts "not
// simulated" and is marked unsimulated; the flagged messages keep whatever the class registered.
void addUnsimulatedMopMethods(ClassRecord* cls, long flags)
{
    // The messages the real wrap answers for a class that does not own them.
    const struct {
        long flag;
        const char* name;
        TypedFunction fn;
        short type;
    } standard[] = {
        {MAX_JIT_MOP_FLAGS_OWN_JIT_MATRIX, "jit_matrix", typed(&messageNotSimulated), A_GIMME},
        {MAX_JIT_MOP_FLAGS_OWN_BANG, "bang", typed(&messageNotSimulated), A_GIMME},
        {MAX_JIT_MOP_FLAGS_OWN_OUTPUTMATRIX, "outputmatrix", typed(&messageNotSimulated), A_GIMME},
        {MAX_JIT_MOP_FLAGS_OWN_CLEAR, "clear", typed(&messageNotSimulated), A_GIMME},
        {MAX_JIT_MOP_FLAGS_OWN_NOTIFY, "notify", typed(&notifyNotSimulated), A_CANT},
    };
    for (const auto& each : standard) {
        if (flags & each.flag)
            continue;
        // The class's write lock is taken for each entry in turn, not held across the loop.
        std::unique_lock lock(cls->mutex);
        MethodEntry& entry = cls->methods[gensym(each.name)];
        // The entry is replaced whole, so a method the class registered earlier under this name is
        // lost, and its failure value becomes null.
        entry = MethodEntry{each.fn.fn, each.fn.call, {each.type}, nullptr};
        entry.unsimulated = true;
    }
}

// Only jit_mop is registered under "jitter". jit_mop_io gets no constructor and is reached only
// through newIo.
void registerMopClasses()
{
    classes().io = makeClass(gensym("jit_mop_io"), {}, nullptr, sizeof(IoObject), {}, true);
    addAttribute(classes().io, attr_offset_new("matrixname", gensym("symbol"), 0, nullptr, nullptr,
                                               offsetof(IoObject, matrixname)));
    addAttribute(classes().io, attr_offset_new("matrix", gensym("object"), 0, nullptr, nullptr,
                                               offsetof(IoObject, matrix)));

    // The constructor is typed A_CANT, so its arguments are the two raw counts that mopNew takes.
    ClassRecord* mop = makeClass(gensym("jit_mop"), typed(&mopNew), nullptr,
                                 sizeof(MopObject), {A_CANT}, true);
    addLongAttribute(mop, "inputcount", offsetof(MopObject, inputcount));
    addLongAttribute(mop, "outputcount", offsetof(MopObject, outputcount));
    addLongAttribute(mop, "adapt", offsetof(MopObject, adapt));
    addMethod(mop, typed(&mopGetInput), gensym("getinput"), {A_CANT});
    addMethod(mop, typed(&mopGetOutput), gensym("getoutput"), {A_CANT});
    registerClass(gensym("jitter"), mop);
    classes().mop = mop;
}

} // namespace kxhost

using namespace kxhost;

extern "C" {

t_jit_err max_jit_mop_setup(void* x)
{
    // The box needs both a host record and an obex. The box class's wrapped Jitter class must
    // carry a jit_mop adornment, which serves as the template.
    ObjectRecord* record = recordOf(x);
    Obex* obex = obexOf(x);
    if (!record || !obex || injectedFailure("max_jit_mop_setup"))
        return JIT_ERR_INVALID_OBJECT;
    ClassRecord* jitter = record->cls->wrapped;
    t_object* templ = jitter ? jitter->findAdornment(gensym("jit_mop")) : nullptr;
    if (!templ) {
        hostError("max_jit_mop_setup: the class has no jit_mop adornment");
        return JIT_ERR_INVALID_OBJECT;
    }
    // A second setup of the same box keeps its existing instance and succeeds.
    if (obex->adornment(gensym("jit_mop")))
        return JIT_ERR_NONE;
    // The template is read as a MopObject for its counts, so an input count of -1 runs no loop
    // below and leaves 0 inputs until the box adds them.
    const auto* counts = reinterpret_cast<const MopObject*>(templ);
    t_object* mop = static_cast<t_object*>(mopNew(counts->inputcount, counts->outputcount));
    if (!mop)
        return JIT_ERR_OUT_OF_MEM;
    // Fixed counts make their io objects now; variable ones (-1) wait for the box.
    auto* state = nativeOf<MopState>(mop);
    auto* instance = reinterpret_cast<MopObject*>(mop);
    for (int32_t i = 0; i < counts->inputcount; ++i)
        state->inputs.push_back(newIo());
    for (int32_t i = 0; i < counts->outputcount; ++i)
        state->outputs.push_back(newIo());
    instance->inputcount = static_cast<int32_t>(state->inputs.size());
    instance->outputcount = static_cast<int32_t>(state->outputs.size());
    // From here the obex owns the instance, and releaseExtension or max_jit_mop_free frees it.
    std::scoped_lock lock(obex->mutex);
    obex->adornments.push_back(mop);
    return JIT_ERR_NONE;
}

t_jit_err max_jit_mop_variable_addinputs(void* x, long c)
{
    return addIos(x, c, false, "max_jit_mop_variable_addinputs");
}

t_jit_err max_jit_mop_variable_addoutputs(void* x, long c)
{
    return addIos(x, c, true, "max_jit_mop_variable_addoutputs");
}

// c counts from 0 here, hence the + 1: a c of 0 is the first output. The outlet comes from
// outlet_new, so it is added at the box's left.
t_jit_err max_jit_mop_matrixout_new(void* x, long c)
{
    auto* state = nativeOf<MopState>(boxMop(x));
    auto* io = state ? nativeOf<IoState>(ioAt(state->outputs, c + 1)) : nullptr;
    if (!io || injectedFailure("max_jit_mop_matrixout_new"))
        return JIT_ERR_INVALID_OBJECT;
    io->outlet = static_cast<Outlet*>(outlet_new(x, "jit_matrix"));
    return io->outlet ? JIT_ERR_NONE : JIT_ERR_INVALID_OBJECT;
}

void* max_jit_mop_io_getoutlet(void* mop_io)
{
    // Null for anything that is not an io object, and for an io whose matrixout_new has not yet
    // run.
    auto* io = nativeOf<IoState>(mop_io);
    return io ? io->outlet : nullptr;
}

t_jit_err max_jit_mop_restrict_info(void* x, void* p, t_jit_matrix_info* info)
{
    // Only checks that the box is live and that p is an io object with a non-null info; the info
    // itself is left unchanged.
    if (!recordOf(x) || !nativeOf<IoState>(p) || !info || injectedFailure("max_jit_mop_restrict_info"))
        return JIT_ERR_INVALID_PTR;
    return JIT_ERR_NONE; // no type, plane or dimension restrictions here
}

t_jit_err max_jit_mop_notify(void* x, t_symbol* /*s*/, t_symbol* /*msg*/)
{
    if (!recordOf(x) || injectedFailure("max_jit_mop_notify"))
        return JIT_ERR_INVALID_OBJECT;
    return JIT_ERR_NONE;
}

void max_jit_mop_free(void* x)
{
    // Takes the first jit_mop adornment out under the obex lock and frees it after the lock is
    // released. Freeing it also frees its io objects, and a box without one is left as it is.
    Obex* obex = obexOf(x);
    if (!obex)
        return;
    t_object* mop = nullptr;
    {
        std::scoped_lock lock(obex->mutex);
        auto found = std::find_if(obex->adornments.begin(), obex->adornments.end(),
                                  [](t_object* a) { return classNameOf(a) == gensym("jit_mop"); });
        if (found == obex->adornments.end())
            return;
        mop = *found;
        obex->adornments.erase(found);
    }
    freeObject(mop);
}

// c counts from 1, the same as the index ioAt takes; only the io's linked flag changes.
t_jit_err jit_mop_output_nolink(void* mop, long c)
{
    return unlink(mop, c, true, "jit_mop_output_nolink");
}

t_jit_err jit_mop_input_nolink(void* mop, long c)
{
    return unlink(mop, c, false, "jit_mop_input_nolink");
}

} // extern "C"
