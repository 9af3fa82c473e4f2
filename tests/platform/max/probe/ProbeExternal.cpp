// A small external of the tests' own, written against the host's C interface the way an
// external is: a Jitter class with typed attributes and messages, wrapped by a box class
// as a matrix operator with one matrix output, a message outlet and a dump outlet.
#include "platform/max/JitterApi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// An external's own cast of its functions to the host's generic `method`.
template <class F>
method asMethod(F* fn)
{
    // Casting through the plain `void (*)()` type lets every handler signature reach `method` the
    // same way; the host must call each one back with the arguments its registration declares.
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(fn));
}

// Allocated with the size given to jit_class_new. The attributes read and write the fields from
// count to readonly in place through offsetof, while box, frame and pixels are the external's own
// state.
struct ProbeJit {
    t_object ob;
    // Set only when the first creation argument is an object; probeEcho and probeSendDictionary
    // test it before use.
    t_object* box;
    int32_t count;
    double gain;
    t_symbol* label;
    int32_t mode;
    double vec[3];
    int32_t secret;
    int32_t readonly;
    int32_t frame;
    std::array<uint8_t, 3 * 2 * 4> pixels; // 3x2 cells of 4 char planes
};

struct ProbeBox {
    t_object ob;
    // The slot whose offset goes to max_jit_class_obex_setup; the max_jit_obex_* calls reach the
    // Jitter object, dumpout and adornments through it.
    void* obex;
    void* messageOutlet;
    // A matrix over the Jitter object's pixels, registered under matrixName in the "jitter"
    // namespace; the name is what a bang sends.
    t_object* matrix;
    t_symbol* matrixName;
};

t_class* boxClass = nullptr;
void* jitClass = nullptr;

ProbeBox* boxOf(ProbeJit* x)
{
    return reinterpret_cast<ProbeBox*>(x->box);
}

// Each line of the text becomes its own error post, so "a\nb" posts twice.
void postLines(t_object* owner, const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        object_error(owner, "%s", line.c_str());
}

void probeEcho(ProbeJit* x, t_symbol* s, long argc, t_atom* argv)
{
    if (ProbeBox* box = boxOf(x))
        outlet_anything(box->messageOutlet, s, static_cast<short>(argc), argv);
}

// "senddict": its frame count as "dictionary NAME" on the message outlet, the way an external
// sends its outputs: registered for the send and freed right after. "senddict freed" frees
// it before sending, so the name it sends is no longer registered.
void probeSendDictionary(ProbeJit* x, t_symbol*, long argc, t_atom* argv)
{
    ProbeBox* box = boxOf(x);
    t_dictionary* dictionary = nullptr;
    const std::string text = "{\"probe\":{\"frame\":" + std::to_string(x->frame) + "}}";
    // Without a box, or when the text does not parse, nothing is sent and no dictionary is left
    // behind.
    if (!box || dictobj_dictionaryfromstring(&dictionary, text.c_str(), 1, nullptr) != MAX_ERR_NONE)
        return;
    t_symbol* name = nullptr;
    // On success the host writes the registered name into `name`; a null return means no message
    // is sent.
    const bool registered = dictobj_register(dictionary, &name) != nullptr;
    const bool freedFirst = argc > 0 && atom_getsym(argv) == gensym("freed");
    if (freedFirst)
        object_free(dictionary);
    if (registered) {
        t_atom atom;
        atom_setsym(&atom, name);
        outlet_anything(box->messageOutlet, gensym("dictionary"), 1, &atom);
    }
    if (!freedFirst)
        object_free(dictionary);
}

void probeBoom(ProbeJit* x, t_symbol*, long, t_atom*)
{
    try {
        // The exception is thrown and caught inside the handler, so none crosses into the host;
        // its two lines become two posts.
        throw std::runtime_error("boom\nsecond line");
    } catch (const std::exception& e) {
        postLines(x->box, e.what());
    }
}

void* probeJitNew(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<ProbeJit*>(jit_object_alloc(jitClass));
    if (!x)
        return nullptr;
    // probeBoxNew puts the box at args[0], which links the Jitter object back to its wrapper.
    if (argc > 0 && argv[0].a_type == A_OBJ)
        x->box = static_cast<t_object*>(atom_getobj(argv));
    // Only the fields with a default other than zero are set here.
    x->gain = 1.0;
    x->label = gensym("probe");
    x->vec[2] = 1.0;
    x->readonly = 7;
    return x;
}

// The matrix shows the Jitter object's own pixels by reference.
bool makeMatrix(ProbeBox* box, ProbeJit* jit)
{
    t_jit_matrix_info info;
    if (jit_matrix_info_default(&info) != JIT_ERR_NONE)
        return false;
    info.type = gensym("char");
    // Four one-byte planes make a cell 4 bytes. A row of 3 cells is 12 bytes, and 2 rows are 24,
    // which is exactly pixels.size().
    info.planecount = 4;
    info.dim[0] = 3;
    info.dim[1] = 2;
    info.dimstride[0] = 4;
    info.dimstride[1] = 12;
    info.size = 24;
    // The data is taken by reference, so the matrix uses the buffer passed next and does not own
    // it.
    info.flags = JIT_MATRIX_DATA_REFERENCE | JIT_MATRIX_DATA_FLAGS_USE;
    box->matrix = static_cast<t_object*>(jit_object_new(gensym("jit_matrix"), &info));
    if (!box->matrix)
        return false;
    jit_object_method(box->matrix, gensym("data"), jit->pixels.data());
    // A fresh unique name per box, so two probes never register the same matrix name.
    box->matrixName = symbol_unique();
    if (!object_register(gensym("jitter"), box->matrixName, box->matrix))
        return false;
    // Output 1 of the mop adornment is pointed at this matrix and its name, so it sends the same
    // pixels.
    void* mop = max_jit_obex_adornment_get(box, gensym("jit_mop"));
    void* output = object_method(mop, gensym("getoutput"), 1);
    object_attr_setsym(output, gensym("matrixname"), box->matrixName);
    object_attr_setobj(output, gensym("matrix"), box->matrix);
    // Attaching makes the box a listener of the registered matrix, and a null result counts as
    // failure.
    return jit_object_attach(box->matrixName, box) != nullptr;
}

void* probeBoxNew(t_symbol* s, long argc, t_atom* argv)
{
    auto* box = static_cast<ProbeBox*>(max_jit_object_alloc(boxClass, s));
    if (!box)
        return nullptr;
    // Layout: [0] the box, [1] the class symbol, then at most 14 user atoms; with 20 arguments, 14
    // are copied.
    t_atom args[16];
    atom_setobj(args, box);
    atom_setsym(args + 1, s);
    const long userCount = argc < 14 ? argc : 14;
    for (long i = 0; i < userCount; ++i)
        args[i + 2] = argv[i];
    auto* jit = static_cast<ProbeJit*>(jit_object_new(s, userCount + 2, args));
    if (!jit) {
        object_error(nullptr, "probe: failed to create jit object");
        object_free(box);
        return nullptr;
    }
    max_jit_obex_jitob_set(box, jit);
    // Outlets created later sit further left, so dumpout first, then messages, then the matrix
    // outlet gives the order in probeAssist: 0 matrix, 1 messages, 2 dumpout.
    void* dumpout = outlet_new(box, nullptr);
    box->messageOutlet = outlet_new(box, nullptr);
    if (dumpout)
        max_jit_obex_dumpout_set(box, dumpout);
    if (!dumpout || !box->messageOutlet || max_jit_mop_setup(box) != JIT_ERR_NONE ||
        max_jit_mop_variable_addinputs(box, 0) != JIT_ERR_NONE ||
        max_jit_mop_variable_addoutputs(box, 1) != JIT_ERR_NONE || max_jit_mop_matrixout_new(box, 0) != JIT_ERR_NONE ||
        !makeMatrix(box, jit)) {
        object_error(nullptr, "probe: matrix output set-up failed");
        // object_free runs probeBoxFree, registered as the box class's free method.
        object_free(box);
        return nullptr;
    }
    // Only the @-attribute arguments after the leading plain ones are applied, and they are
    // applied once the Jitter object exists.
    const long offset = max_jit_attr_args_offset(static_cast<short>(argc), argv);
    max_jit_attr_args(box, static_cast<short>(argc - offset), argv + offset);
    return box;
}

void probeBoxFree(ProbeBox* box)
{
    // Detaching comes first. Then the matrix, the mop and the Jitter object go, and the box itself
    // goes last.
    if (box->matrixName)
        jit_object_detach(box->matrixName, box);
    object_free(box->matrix);
    max_jit_mop_free(box);
    jit_object_free(max_jit_obex_jitob_get(box));
    max_jit_object_free(box);
}

void probeBang(ProbeBox* box)
{
    auto* jit = static_cast<ProbeJit*>(max_jit_obex_jitob_get(box));
    ++jit->frame;
    // The bytes are written in place, and the matrix sees them by reference. Frame 1 gives 10 to
    // 33; later frames wrap modulo 256.
    for (size_t i = 0; i < jit->pixels.size(); ++i)
        jit->pixels[i] = static_cast<uint8_t>(jit->frame * 10 + i);
    t_atom name;
    atom_setsym(&name, box->matrixName);
    void* mop = max_jit_obex_adornment_get(box, gensym("jit_mop"));
    void* output = object_method(mop, gensym("getoutput"), 1);
    // First "jit_matrix NAME" leaves the mop's matrix outlet, then the frame number leaves the
    // message outlet.
    outlet_anything(max_jit_mop_io_getoutlet(output), gensym("jit_matrix"), 1, &name);
    t_atom frame;
    atom_setlong(&frame, jit->frame);
    outlet_anything(box->messageOutlet, gensym("frame"), 1, &frame);
}

t_max_err probeNotify(ProbeBox* box, t_symbol* s, t_symbol* msg, void*, void*)
{
    // OWN_NOTIFY takes the mop's notify handler away, so this one passes notifications back to it.
    return max_jit_mop_notify(box, s, msg);
}

void probeAssist(ProbeBox*, void*, long io, long index, char* text)
{
    // io 1 is the inlet; otherwise the index picks the outlet in the order set up in probeBoxNew.
    if (io == 1)
        std::strcpy(text, "(message) bang, echo, boom");
    else if (index == 0)
        std::strcpy(text, "(matrix) pixels");
    else if (index == 1)
        std::strcpy(text, "(message) echoes");
    else if (index == 2)
        std::strcpy(text, "(message) dumpout");
}

// A setter of its own: refuses negative counts, as an external's handler would.
t_max_err probeSetCount(ProbeJit* x, void*, long argc, t_atom* argv)
{
    // A nonzero result refuses the value and leaves count unchanged, so -3 is refused. A symbol
    // reads as 0 and is accepted.
    if (argc < 1 || atom_getlong(argv) < 0)
        return -1;
    x->count = static_cast<int32_t>(atom_getlong(argv));
    return 0;
}

void* probeQuit(void*)
{
    cpost("kxtest.probe quit\n");
    return nullptr;
}

// Every attribute below gets these getter and setter flags, with more flags added for secret and
// readonly.
constexpr long everyFlags = ATTR_GET_DEFER_LOW | ATTR_SET_USURP_LOW;

void describe(t_object* attr, const char* label, const char* category, long order)
{
    // The values are parsed as text, so the label and category are quoted and stay one symbol even
    // with spaces, as in "frame count".
    object_addattr_parse(attr, "label", gensym("symbol"), 0, (std::string("\"") + label + "\"").c_str());
    object_addattr_parse(attr, "category", gensym("symbol"), 0, (std::string("\"") + category + "\"").c_str());
    t_atom a;
    atom_setlong(&a, order);
    object_addattr_atoms(attr, "order", gensym("long"), 0, 1, &a);
}

void addAttributes(void* c)
{
    t_object* count = attr_offset_new("count", gensym("int32"), everyFlags, nullptr,
                                      asMethod(&probeSetCount), offsetof(ProbeJit, count));
    describe(count, "frame count", "Probe", 1);
    jit_class_addattr(c, count);

    t_object* gain = attr_offset_new("gain", gensym("float64"), everyFlags, nullptr, nullptr, offsetof(ProbeJit, gain));
    describe(gain, "gain factor", "Probe", 2);
    // Clipped to 0 to 10, with both the minimum and the maximum in force.
    attr_addfilterset_clip(gain, 0, 10, 1, 1);
    jit_class_addattr(c, gain);

    t_object* label = attr_offset_new("label", gensym("symbol"), everyFlags, nullptr, nullptr, offsetof(ProbeJit, label));
    describe(label, "probe label", "Probe", 3);
    jit_class_addattr(c, label);

    t_object* mode = attr_offset_new("mode", gensym("int32"), everyFlags, nullptr, nullptr, offsetof(ProbeJit, mode));
    describe(mode, "probe mode", "Probe", 4);
    // The clip to 0 to 2 matches the three enum items below, one index each.
    attr_addfilterset_clip(mode, 0, 2, 1, 1);
    t_atom style;
    atom_setsym(&style, gensym("enumindex"));
    object_addattr_atoms(mode, "style", gensym("symbol"), 0, 1, &style);
    t_atom items[3];
    atom_setsym(items, gensym("off"));
    atom_setsym(items + 1, gensym("low"));
    atom_setsym(items + 2, gensym("high"));
    object_addattr_atoms(mode, "enumvals", gensym("symbol"), 0, 3, items);
    jit_class_addattr(c, mode);

    // A fixed array of 3 float64 with no count field, stored in place at vec.
    t_object* vec = attr_offset_array_new("vec", gensym("float64"), 3, everyFlags, nullptr, nullptr, 0,
                                          offsetof(ProbeJit, vec));
    describe(vec, "a vector", "Probe Extra", 1);
    jit_class_addattr(c, vec);

    // The opaque-user flags hide it from user gets and sets, and "invisible" keeps it out of view
    // as well.
    t_object* secret = attr_offset_new("secret", gensym("int32"), everyFlags | ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER,
                                       nullptr, nullptr, offsetof(ProbeJit, secret));
    describe(secret, "system only", "Probe Extra", 2);
    t_atom one;
    atom_setlong(&one, 1);
    object_addattr_atoms(secret, "invisible", gensym("long"), 0, 1, &one);
    jit_class_addattr(c, secret);

    // ATTR_SET_OPAQUE allows reading only, so it keeps the 7 from probeJitNew.
    t_object* readonly = attr_offset_new("readonly", gensym("int32"), everyFlags | ATTR_SET_OPAQUE, nullptr, nullptr,
                                         offsetof(ProbeJit, readonly));
    describe(readonly, "read only", "Probe Extra", 3);
    jit_class_addattr(c, readonly);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*)
{
    post("kxtest.probe loaded\n");
    quittask_install(&probeQuit, nullptr);

    jitClass = jit_class_new("kxtest.probe", asMethod(&probeJitNew), nullptr, sizeof(ProbeJit), A_GIMME, 0);
    // With -1 for inputs and outputs the counts stay variable; probeBoxNew sets 0 inputs and 1
    // output.
    void* mop = jit_object_new(gensym("jit_mop"), -1, -1);
    jit_class_addadornment(jitClass, static_cast<t_object*>(mop));
    addAttributes(jitClass);
    jit_class_addmethod(jitClass, asMethod(&probeEcho), "echo", A_GIMME, 0);
    jit_class_addmethod(jitClass, asMethod(&probeBoom), "boom", A_GIMME, 0);
    jit_class_addmethod(jitClass, asMethod(&probeSendDictionary), "senddict", A_GIMME, 0);
    // The Jitter class is registered before the box class wraps it, so the wrap sees its
    // attributes and methods.
    jit_class_register(jitClass);

    boxClass = class_new("kxtest.probe", asMethod(&probeBoxNew), asMethod(&probeBoxFree),
                         sizeof(ProbeBox), nullptr, A_GIMME, 0);
    max_jit_class_obex_setup(boxClass, offsetof(ProbeBox, obex));
    max_jit_class_mop_wrap(boxClass, static_cast<t_class*>(jitClass),
                           MAX_JIT_MOP_FLAGS_OWN_BANG | MAX_JIT_MOP_FLAGS_OWN_NOTIFY);
    class_addmethod(boxClass, asMethod(&probeBang), "bang", 0);
    class_addmethod(boxClass, asMethod(&probeNotify), "notify", A_CANT, 0);
    class_addmethod(boxClass, asMethod(&probeAssist), "assist", A_CANT, 0);
    max_jit_class_wrap_standard(boxClass, static_cast<t_class*>(jitClass), 0);
    // Registered in the "box" namespace so that patches can create it by name.
    class_register(gensym("box"), boxClass);
}
