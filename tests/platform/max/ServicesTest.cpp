// Process services and the class registries.
#include "HostFixture.h"
#include "platform/max/AtomText.h"
#include "platform/max/MethodCast.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace kxhost::test {
namespace {

// Tests run on the shared fixture, so lines() and events() see only their own output.
class Services : public HostTest {};

// What the last clipped set handed its setter.
t_atom clipped{};
// The setter keeps the first atom it is handed, or an empty atom when none is given. The test then
// compares that atom with the expected clipped value.
t_max_err keepClipped(t_object*, t_object*, long argc, t_atom* argv)
{
    clipped = argc > 0 ? argv[0] : t_atom{};
    return MAX_ERR_NONE;
}
// The getter answers nothing; only what the setter received matters here.
t_max_err reportClipped(t_object*, t_object*, long* argc, t_atom** argv)
{
    *argc = 0;
    *argv = nullptr;
    return MAX_ERR_NONE;
}

// True when object_method compiles with an argument of type A. The static_asserts below use it to
// show which argument types the interface accepts.
template <class A>
concept PassableToAMethod = requires(void* x, t_symbol* s, A a) { object_method(x, s, a); };

TEST_F(Services, MethodArgumentsArePointerSizedAndFloatsAreRefusedAtCompileTime)
{
    static_assert(PassableToAMethod<int> && PassableToAMethod<void*> && PassableToAMethod<std::nullptr_t>);
    // Floating-point arguments fail to compile, since each argument travels as one pointer-sized
    // word.
    static_assert(!PassableToAMethod<double> && !PassableToAMethod<float>);
    t_jit_matrix_info info;
    jit_matrix_info_default(&info);
    void* matrix = jit_object_new(gensym("jit_matrix"), &info);
    // lock 7 stores 7 and answers the previous state, 0, as null. lock 0 then answers the stored
    // 7.
    EXPECT_EQ(object_method(matrix, gensym("lock"), 7L), nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(matrix, gensym("lock"), 0)), 7); // the long arrived whole
    object_free(matrix);
}

// Counts quit-task runs by adding each task's argument.
int quitCalls = 0;
void* onQuit(void* arg)
{
    // The integer argument rides in the void* word and is cast back here.
    quitCalls += static_cast<int>(reinterpret_cast<intptr_t>(arg));
    return nullptr;
}

TEST_F(Services, QuitTasksRunOnceWithTheirArgument)
{
    quittask_install(&onQuit, reinterpret_cast<void*>(3));
    host.runQuitTasks();
    // The second run adds nothing, so one task with argument 3 leaves the total at 3.
    host.runQuitTasks();
    EXPECT_EQ(quitCalls, 3);
}

TEST_F(Services, PostsKeepTheirTextAndPrintOneLineByLevelAndOwnerClass)
{
    Box box = host.newBox("kxtest.probe");
    // Discards what the box's creation posted.
    lines();
    object_post(box.object(), "%s", "plain\n");
    object_warn(box.object(), "%d%%", 50);
    object_error(nullptr, "unstable, failed to create jit object: %s", "why");
    object_error_obtrusive(box.object(), "%s", "loud");
    cpost("%s", "system console\n");
    post("%s", "");
    // Each post is printed as one line: level, then the owner's class in brackets ("-" for none),
    // then the text. The trailing line end is dropped, and the format's %% gives %.
    EXPECT_EQ(lines(), (std::vector<std::string>{"post[kxtest.probe] plain", "warn[kxtest.probe] 50%",
                                                 "error[-] unstable, failed to create jit object: why",
                                                 "obtrusive[kxtest.probe] loud", "system[-] system console",
                                                 "post[-] "}));
    // A text with an inner line end is still a single event.
    object_post(box.object(), "%s", "two\nlines\n");
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].text, "two\nlines\n"); // verbatim, trailing line end included
    EXPECT_EQ(recorded[0].level, PostLevel::post);
    EXPECT_EQ(recorded[0].owner, box.object());
    EXPECT_EQ(recorded[0].thread, "main");
}

TEST_F(Services, VersionCanBeSetForTests)
{
    // Any value, even a negative one, is returned by maxversion() as it was set.
    host.setMaxVersion(-2);
    EXPECT_EQ(maxversion(), -2);
    host.setMaxVersion(0x0900);
}

TEST_F(Services, ClassesRejectDuplicateAttributesAndFindMethodsByName)
{
    // 16 bytes after t_object leave room for the two attribute offsets tried below,
    // sizeof(t_object) and sizeof(t_object) + 8.
    t_class* c = class_new("kxtest.services", nullptr, nullptr, sizeof(t_object) + 16, nullptr, A_GIMME, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(class_nameget(c), gensym("kxtest.services"));
    EXPECT_EQ(class_addattr(c, attr_offset_new("a", gensym("long"), 0, nullptr, nullptr, sizeof(t_object))),
              MAX_ERR_NONE);
    // A second attribute named "a" is refused even with another type and offset.
    EXPECT_NE(class_addattr(c, attr_offset_new("a", gensym("float64"), 0, nullptr, nullptr, sizeof(t_object) + 8)),
              MAX_ERR_NONE);
    EXPECT_EQ(class_register(gensym("box"), c), MAX_ERR_NONE);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("kxtest.services")), c);

    void* obj = object_alloc(c);
    EXPECT_EQ(object_attr_setlong(obj, gensym("a"), 41), MAX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(obj, gensym("a")), 41);
    EXPECT_EQ(object_classname(obj), gensym("kxtest.services"));
    // An unknown message answers null and posts an error naming the class and the message.
    EXPECT_EQ(object_method(obj, gensym("nosuch")), nullptr);
    EXPECT_TRUE(contains(lines(), "kxtest.services has no method \"nosuch\""));
    object_free(obj);
}

// What a method of each argument type heard; each has the signature the host calls its
// type through.
struct Heard {
    t_object ob;
    long calls;
    t_atom_long number;
    t_symbol* symbol;
};
// Counts the call and returns the object's record for the method to fill.
Heard& heard(void* x)
{
    auto& h = *static_cast<Heard*>(x);
    ++h.calls;
    return h;
}
void heardNothing(void* x)
{
    heard(x);
}
void heardLong(void* x, t_atom_long n)
{
    heard(x).number = n;
}
void heardFloat(void* x, double)
{
    heard(x);
}
void heardSymbol(void* x, t_symbol* s)
{
    heard(x).symbol = s;
}
void heardGimme(void* x, t_symbol* s, long argc, t_atom* argv)
{
    Heard& h = heard(x);
    h.symbol = s;
    // For a list, the number packs the first atom and the count. Atoms 9 and 8 give 9 * 100 + 2 =
    // 902.
    h.number = argc > 0 ? atom_getlong(argv) * 100 + argc : argc;
}
t_max_err heardPrivate(void* x, t_symbol*, t_symbol*, void*, void*)
{
    heard(x);
    return MAX_ERR_NONE;
}
// A constructor with typed arguments. It is registered with A_CANT below and expected never to
// run.
void* heardNew(void*)
{
    return nullptr;
}

t_class* heardClass()
{
    // Built once and shared by both tests that use it, so the methods are added only once.
    static t_class* c = [] {
        t_class* made = class_new("kxtest.heard", nullptr, nullptr, sizeof(Heard), nullptr, 0);
        class_addmethod(made, as_method(&heardNothing), "tick", 0);
        class_addmethod(made, as_method(&heardLong), "count", A_LONG, 0);
        class_addmethod(made, as_method(&heardFloat), "ratio", A_FLOAT, 0);
        class_addmethod(made, as_method(&heardSymbol), "label", A_SYM, 0);
        class_addmethod(made, as_method(&heardGimme), "list", A_GIMME, 0);
        class_addmethod(made, as_method(&heardPrivate), "notify", A_CANT, 0);
        return made;
    }();
    return c;
}

TEST_F(Services, ObjectMethodPassesItsWordsThroughTheSignatureOfTheMethodsArgumentType)
{
    auto* x = static_cast<Heard*>(object_alloc(heardClass()));
    object_method(x, gensym("tick"));
    EXPECT_EQ(x->calls, 1);
    // 42 travels as a word and reaches heardLong as a t_atom_long.
    object_method(x, gensym("count"), 42);
    EXPECT_EQ(x->number, 42);
    object_method(x, gensym("label"), gensym("seven"));
    EXPECT_EQ(x->symbol, gensym("seven"));
    t_atom atoms[2];
    atom_setlong(atoms, 9);
    atom_setlong(atoms + 1, 8);
    // The count is passed as a long to match the list method's argc parameter.
    object_method(x, gensym("list"), 2L, atoms);
    EXPECT_EQ(x->symbol, gensym("list"));
    EXPECT_EQ(x->number, 902) << "the selector, then the count and the atoms as given";
    // tick, count, label and list make four calls.
    EXPECT_EQ(x->calls, 4);
    object_free(x);
}

// Whatever the host could only call through a signature not its own is refused with an
// error, and nothing is called.
TEST_F(Services, WhatTheHostHasNoSignatureForIsRefusedAndNotCalled)
{
    auto* x = static_cast<Heard*>(object_alloc(heardClass()));
    t_class* typedNew = class_new("kxtest.heardnew", as_method(&heardNew), nullptr, sizeof(t_object), nullptr,
                                  A_CANT, 0);
    ASSERT_EQ(class_register(gensym("box"), typedNew), MAX_ERR_NONE);
    struct Case {
        const char* what;
        std::function<bool()> refused;
        const char* error;
    };
    // Each case pairs an action that must be refused with the error it must post.
    const Case cases[] = {
        {"a float, which no word carries", [x] { return object_method(x, gensym("ratio"), 1) == nullptr; },
         "\"ratio\" of kxtest.heard has no signature the host can call it through"},
        {"a private method of code", [x] { return object_method(x, gensym("notify"), 1) == nullptr; },
         "\"notify\" of kxtest.heard has no signature the host can call it through"},
        {"a method of two argument types",
         [] { return class_addmethod(heardClass(), as_method(&heardLong), "pair", A_LONG, A_LONG, 0) != MAX_ERR_NONE; },
         "\"pair\" takes argument types the host does not pass"},
        {"a constructor of typed arguments, by name",
         [] { return object_new(gensym("box"), gensym("kxtest.heardnew"), 1) == nullptr; },
         "kxtest.heardnew: its constructor takes arguments the host does not pass"},
        {"a constructor of typed arguments, as a box",
         [this] { return !host.newBox("kxtest.heardnew 1").object(); },
         "kxtest.heardnew: the host makes boxes of A_GIMME constructors only"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        lines();
        EXPECT_TRUE(k.refused());
        EXPECT_TRUE(contains(lines(), k.error));
    }
    // None of the refused methods ran.
    EXPECT_EQ(x->calls, 0);
    // The refused "pair" was not added to the class.
    EXPECT_EQ(zgetfn(&x->ob, gensym("pair")), nullptr);
    object_free(x);
}

// The clip keeps every value it lets through inside its bounds, by the attribute's type:
// an integer gets a long within the bounds rounded inwards, a float a float within the
// bounds; a symbol reads as 0 and a NaN as 0 before the clamp.
TEST_F(Services, TheClipKeepsEveryValueInsideItsBoundsByTheAttributesType)
{
    struct Case {
        const char* type;
        double min, max;
        t_atom in;
        t_atom out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Integer types keep the nearest integers inside non-integer bounds. With 0.5 to 9.5, 0
    // becomes 1 and 10 becomes 9. A fraction inside the bounds is cut to an integer, so 5.7
    // becomes 5.
    const Case cases[] = {
        {"int32", 5, 60, symbolAtom("fast"), longAtom(5)},
        {"int32", 5, 60, floatAtom(nan), longAtom(5)},
        {"int32", 5, 60, floatAtom(inf), longAtom(60)},
        {"int32", 5, 60, floatAtom(-inf), longAtom(5)},
        {"int32", 5, 60, floatAtom(1e300), longAtom(60)},
        {"int32", 5, 60, floatAtom(5.7), longAtom(5)},
        {"int32", 5, 60, longAtom(30), longAtom(30)},
        {"long", 0.5, 9.5, longAtom(0), longAtom(1)},
        {"long", 0.5, 9.5, longAtom(10), longAtom(9)},
        {"long", 0.5, 9.5, floatAtom(0.2), longAtom(1)},
        {"atom_long", -10, 1e300, longAtom(std::numeric_limits<t_atom_long>::max()),
         longAtom(std::numeric_limits<t_atom_long>::max())},
        {"float32", 0.05, 1, longAtom(0), floatAtom(0.05)},
        {"float32", 0, 1, floatAtom(nan), floatAtom(0)},
        {"float64", 0.05, 1, floatAtom(nan), floatAtom(0.05)},
        {"float64", 0.05, 1, symbolAtom("high"), floatAtom(0.05)},
        {"float64", 0.05, 1, floatAtom(inf), floatAtom(1)},
        {"float64", 0.05, 1, longAtom(1), floatAtom(1)},
        // An attribute of no numeric type: numbers by their own type, symbols unchanged.
        {"atom", 0, 1, symbolAtom("on"), symbolAtom("on")},
        {"atom", 0, 1, floatAtom(nan), floatAtom(0)},
        {"atom", 0.05, 1, longAtom(0), longAtom(1)},
    };
    // Every case adds a fresh attribute to this one class, named c1, c2, and so on, so no name is
    // added twice.
    t_class* c = class_new("kxtest.clip", nullptr, nullptr, sizeof(t_object) + sizeof(t_atom), nullptr, 0);
    void* obj = object_alloc(c);
    int n = 0;
    for (const auto& k : cases) {
        const std::string name = "c" + std::to_string(++n);
        SCOPED_TRACE(name + " " + k.type + " " + formatAtom(k.in));
        // The getter reports what the clip let through to the setter.
        t_object* attr = attribute_new(name.c_str(), gensym(k.type), 0, as_method(&reportClipped),
                                       as_method(&keepClipped));
        // Both the minimum and the maximum are enabled.
        ASSERT_EQ(attr_addfilterset_clip(attr, k.min, k.max, 1, 1), MAX_ERR_NONE);
        ASSERT_EQ(class_addattr(c, attr), MAX_ERR_NONE);
        t_atom in = k.in;
        // The set goes through the clip, then keepClipped, which stores what it received.
        ASSERT_EQ(object_attr_setvalueof(obj, gensym(name.c_str()), 1, &in), MAX_ERR_NONE);
        // The type is checked as well as the text, so a long cannot pass where a float is
        // expected.
        EXPECT_EQ(clipped.a_type, k.out.a_type);
        EXPECT_EQ(formatAtom(clipped), formatAtom(k.out));
    }
    object_free(obj);
}

} // namespace
} // namespace kxhost::test

namespace kxhost::test {
namespace {

// Uses a Recorder on its own, without a host.
TEST(RecorderRetention, OnlyTheNewestMatricesKeepTheirCellsAndPrintedEventsCanBeDropped)
{
    Recorder recorder;
    // Only the two newest matrix events keep their bytes. The oldest keeps just its digest, 1.
    recorder.setDenseRetention(2);
    for (int i = 0; i < 3; ++i) {
        Event event;
        event.kind = EventKind::outlet;
        event.matrix = MatrixSnapshot{};
        event.matrix->bytes = {std::byte(i), std::byte(i)};
        event.matrix->digest = static_cast<std::uint64_t>(i + 1);
        recorder.record(std::move(event));
    }
    auto events = recorder.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].matrix->bytes.empty());
    EXPECT_EQ(events[0].matrix->digest, 1u);
    EXPECT_EQ(events[1].matrix->bytes.size(), 2u);
    EXPECT_EQ(events[2].matrix->bytes.size(), 2u);

    // Drops every event up to and including the second. Only the third remains, and lastSequence
    // still names it.
    recorder.discardThrough(events[1].sequence);
    events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].matrix->digest, 3u);
    EXPECT_EQ(recorder.lastSequence(), events[0].sequence);
}

} // namespace
} // namespace kxhost::test
