// The class wrapper over a small class of the tests' own.
#include "max/AttributeTrampolines.h"
#include "max/MaxCppBase.h"
#include "max/Symbols.h"
#include "platform/max/Host.h"
#include "tests/support/BoxObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace {

using kx::max::Atoms;
using kx::max::Attribute;
using kx::max::symbol;

// Renders each atom through its fmt formatter so tests can compare atoms as plain strings; an
// empty list gives an empty vector.
std::vector<std::string> texts(Atoms args)
{
    std::vector<std::string> out;
    for (const auto& a : args)
        out.push_back(fmt::format("{}", a));
    return out;
}

// Records what reaches it; a "fail" argument makes its constructor throw.
class Probe : public kx::max::MaxCppBase<Probe> {
public:
    // Keeps every creation argument as text, attribute pairs included. The loop throws on the
    // first "fail" (a two-line std::runtime_error) or "failother" (an int, which is no
    // std::exception), so the box lookup after it runs only for an object that will be made.
    Probe(symbol name, Atoms args) : className(name.view()), arguments(texts(args))
    {
        for (const auto& a : arguments)
            if (a == "fail")
                throw std::runtime_error("probe refused\nsecond line");
            else if (a == "failother")
                throw 42;
        boxSeenInConstructor = boxObject();
    }
    // Counts destructions in a static shared by all boxes, so tests can tell whether a wrapped
    // object was ever destroyed.
    ~Probe() { ++destroyed; }

    void bang(std::int32_t inlet) { calls.push_back(fmt::format("bang {}", inlet)); }
    t_max_err notify(t_symbol*, t_symbol* msg, void*, void*)
    {
        calls.push_back(fmt::format("notify {}", msg->s_name));
        return 0;
    }
    // Index 0 fills with 'x' and any other index with 'y'; only io 2 spans assistTextSize bytes,
    // otherwise just 3, so the terminator has to come from the wrapper.
    void assist(long io, long index, char* text)
    {
        // Fills the whole host buffer without a terminator.
        std::memset(text, index == 0 ? 'x' : 'y', io == 2 ? kx::max::assistTextSize : 3);
    }
    // Logs message name, inlet and arguments; with no arguments the line ends in a space after the
    // inlet.
    void ping(std::int32_t inlet, symbol message, Atoms args)
    {
        calls.push_back(fmt::format("{} {} {}", message.view(), inlet, fmt::join(texts(args), " ")));
    }
    // Throws a text whose lines the wrapper posts one by one; the trailing newline must not become
    // an empty third post.
    void raise(std::int32_t, symbol, Atoms) { throw std::runtime_error("first\nsecond\n"); }
    void raiseOther(std::int32_t, symbol, Atoms) { throw 42; }

    // Stores ten times the first atom read as a long, so setting 4 gives 40; getLevel hands back
    // the stored value, not the one that was set.
    t_max_err setLevel(Atoms args)
    {
        level = static_cast<std::int32_t>(atom_getlong(&args[0].raw())) * 10;
        return 0;
    }
    // Returns one 64-bit integer atom, which the custom getter trampoline puts into the host's
    // output array.
    std::vector<kx::max::atom> getLevel() const { return {kx::max::atom{std::int64_t{level}}}; }

    // Inline static, so it needs no definition outside the class and keeps counting across every
    // box and test.
    static inline int destroyed = 0;
    std::string className;
    std::vector<std::string> arguments;
    std::vector<std::string> calls;
    // The box the wrapped object reports from inside its constructor; nullptr when it is made
    // without a box.
    t_object* boxSeenInConstructor = nullptr;

    // The members below back the attributes declared in defineProbe; their initial values let
    // tests see which ones a set changed.
    std::int32_t count = 0;
    float gain = 0;
    std::array<double, 3> position{1, 2, 3};
    std::string label;
    std::filesystem::path file;
    t_symbol* mode = nullptr;
    std::int32_t level = 0;
    std::int32_t locked = 7;
    std::atomic<float> shared{0.5f};
    std::atomic<t_symbol*> sharedName{nullptr};
};

// Class definer handed to setupClasses: declares ten attributes in one Probe category, in the
// order the attribute-record test indexes, then three messages added by name.
void defineProbe(t_class*, void*)
{
    using B = Attribute::Binding;
    using P = Probe;
    P::addAttributeCategory("Probe", {
        {"count", "count of things", B::member(&P::count), {Attribute::Clip{0, 10}}, 0},
        {"gain", "gain", B::member(&P::gain), {Attribute::Clip{std::nullopt, 1.0}}, 0},
        {"position", "position", B::member(&P::position), {}, 0},
        {"label", "a label", B::member(&P::label), {}, 0},
        {"file", "file", B::member(&P::file), {Attribute::Meta::of("style", std::string_view{"file"})}, 0},
        {"mode", "mode", B::member(&P::mode), {}, 0},
        {"level", "level", B::custom(&kx::max::getterTrampoline<P, &P::getLevel>, &kx::max::setterTrampoline<P, &P::setLevel>), {}, 0},
        {"locked", "locked", B::member(&P::locked).readOnly(), {}, 0},
        {"shared", "shared", B::member(&P::shared), {Attribute::Clip{0.0, 1.0}}, 0},
        {"sharedname", "shared name", B::member(&P::sharedName), {}, 0},
    });
    P::addMethod<&P::ping>("ping");
    P::addMethod<&P::raise>("raise");
    P::addMethod<&P::raiseOther>("raiseother");
}

class Wrapper : public testing::Test {
protected:
    // Registers kx.probe once for the suite; the host is a function-local static, so it stays
    // valid for every test until the program ends.
    static void SetUpTestSuite()
    {
        static kxhost::Host host;
        hostPtr = &host;
        kx::max::initializeHostSymbols();
        ASSERT_TRUE(Probe::setupClasses("kx.probe", &defineProbe));
    }
    // Drops earlier host events so errors() sees only what the current test caused.
    void SetUp() override { hostPtr->recorder().clear(); }

    static Probe& probe(const kxhost::Box& box) { return kx::test::objectIn<Probe>(box); }
    // Keeps only error-level posts, in the order the host recorded them.
    static std::vector<std::string> errors()
    {
        std::vector<std::string> lines;
        for (const auto& e : hostPtr->recorder().events())
            if (e.kind == kxhost::EventKind::post && e.level == kxhost::PostLevel::error)
                lines.push_back(e.text);
        return lines;
    }

    static inline kxhost::Host* hostPtr = nullptr;
};

TEST_F(Wrapper, CreationArgumentsReachTheConstructorInOrderThenAttributeArgumentsApply)
{
    // The constructor sees all six texts, @ pairs included; the attributes are applied after it,
    // so count and label end up as 3 and hello.
    auto box = hostPtr->newBox("kx.probe a 2 @count 3 @label hello");
    ASSERT_TRUE(box);
    const Probe& p = probe(box);
    EXPECT_EQ(p.className, "kx.probe");
    EXPECT_EQ(p.arguments, (std::vector<std::string>{"a", "2", "@count", "3", "@label", "hello"}));
    EXPECT_EQ(p.boxSeenInConstructor, box.object()) << "the wrapped object knows its box while it is made";
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.label, "hello");
    // The wrapped object sits on a 64-byte boundary and apart from the Jitter object, yet
    // wrappedObject finds it both from the Jitter object and from the wrapped object itself.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&p) % 64, 0u);
    EXPECT_NE(static_cast<const void*>(&p), static_cast<const void*>(box.jitterObject()))
        << "never placed over the host's header";
    EXPECT_EQ(kx::max::wrappedObject(box.jitterObject()), reinterpret_cast<const std::byte*>(&p));
    EXPECT_EQ(kx::max::wrappedObject(const_cast<Probe*>(&p)), reinterpret_cast<const std::byte*>(&p))
        << "the wrapped object begins with the Jitter object's header fields";
}

TEST_F(Wrapper, AJitterObjectMadeWithoutABoxGetsTheClassNameAndEveryArgument)
{
    t_atom args[2];
    atom_setsym(&args[0], gensym("a"));
    atom_setlong(&args[1], 2);
    // Made straight through Jitter with two atoms; the constructor still gets the class name and
    // both atoms, while box and boxObject are nullptr.
    auto* jit = static_cast<Probe::JitObject*>(jit_object_new(gensym("kx.probe"), 2L, args));
    ASSERT_NE(jit, nullptr);
    Probe* wrapped = jit->wrapped();
    EXPECT_EQ(jit->box(), nullptr);
    EXPECT_EQ(wrapped->className, "kx.probe");
    EXPECT_EQ(wrapped->arguments, (std::vector<std::string>{"a", "2"}));
    EXPECT_EQ(wrapped->boxObject(), nullptr);

    // Without a wrapped object a message finds nothing to call and posts nothing.
    jit->header.cpp = nullptr;
    object_method(jit, gensym("ping"), 0L, static_cast<t_atom*>(nullptr));
    object_method(jit, gensym("raise"), 0L, static_cast<t_atom*>(nullptr));
    EXPECT_TRUE(wrapped->calls.empty());
    EXPECT_TRUE(errors().empty());
    // The pointer is put back before freeing, so the free meets the object as it was made.
    jit->header.cpp = wrapped;
    jit_object_free(jit);
}

TEST_F(Wrapper, MessagesAreRoutedByName)
{
    auto box = hostPtr->newBox("kx.probe");
    ASSERT_TRUE(box);
    // bang is dispatched as a box method and ping as a Jitter method; both land in calls in send
    // order, with the float argument printed to six decimals.
    EXPECT_EQ(box.sendText("bang").route, kxhost::Delivered::boxMethod);
    EXPECT_EQ(box.sendText("ping x 1.5", 0).route, kxhost::Delivered::jitterMethod);
    EXPECT_EQ(probe(box).calls, (std::vector<std::string>{"bang 0", "ping 0 x 1.500000"}));
    // Only a whole name matches: notify is a Max-side name, while open and the prefix ban are not.
    EXPECT_TRUE(kx::max::isMaxClassName("notify"));
    EXPECT_FALSE(kx::max::isMaxClassName("open"));
    EXPECT_FALSE(kx::max::isMaxClassName("ban"));
}

TEST_F(Wrapper, HandlerExceptionsArePostedOneLinePerLine)
{
    auto box = hostPtr->newBox("kx.probe");
    box.sendText("raise");
    box.sendText("raiseother");
    // raise gives two posts, one per line, and the int from raiseother, being no std::exception,
    // posts as unknown exception.
    EXPECT_EQ(errors(), (std::vector<std::string>{"first", "second", "unknown exception"}));
}

// A getter whose output array cannot be allocated: one error naming the attribute, no
// value, and the box goes on answering.
TEST_F(Wrapper, AGetterThatCannotAllocatePostsAndGivesNoValue)
{
    auto box = hostPtr->newBox("kx.probe");
    // For an array member, a custom getter and a string, the next atom_alloc_array fails once: the
    // get returns nothing and posts one out-of-memory line naming the attribute, and after the
    // failure is cleared the same get succeeds.
    for (const char* attribute : {"position", "level", "label"}) {
        hostPtr->recorder().clear();
        hostPtr->failCall("atom_alloc_array");
        EXPECT_FALSE(box.get(attribute)) << attribute;
        hostPtr->clearFaults();
        EXPECT_EQ(errors(), std::vector<std::string>{fmt::format("get {}: out of memory", attribute)});
        EXPECT_TRUE(box.get(attribute)) << attribute;
    }
}

TEST_F(Wrapper, FailedConstructionPostsItsLinesAndLeavesNoBox)
{
    const int destroyedBefore = Probe::destroyed;
    auto box = hostPtr->newBox("kx.probe fail");
    EXPECT_FALSE(box);
    // Only the first line of the exception text carries the creation prefix; the later line is
    // posted alone.
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"unstable, failed to create jit object: probe refused", "second line"}));
    hostPtr->recorder().clear();
    EXPECT_FALSE(hostPtr->newBox("kx.probe failother"));
    EXPECT_EQ(errors(), std::vector<std::string>{"unstable, failed to create jit object: unknown exception"});
    // Both constructors threw, so no Probe was ever fully made and, by C++ rules, no destructor
    // ran.
    EXPECT_EQ(Probe::destroyed, destroyedBefore) << "a wrapped object that was never made is never destroyed";
}

TEST_F(Wrapper, FreeingTheBoxDestroysTheWrappedObject)
{
    const int destroyedBefore = Probe::destroyed;
    // Freeing the box runs the Probe destructor exactly once.
    hostPtr->newBox("kx.probe").free();
    EXPECT_EQ(Probe::destroyed, destroyedBefore + 1);
}

TEST_F(Wrapper, AssistTextIsAlwaysTerminated)
{
    auto box = hostPtr->newBox("kx.probe");
    // Asks for the io 2 text of index 0, which the handler fills with unterminated 'x's; the
    // answer must be a complete string of 511 of them.
    const auto text = box.assist(2, 0);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::string(511, 'x'));
}

TEST_F(Wrapper, DefaultAccessorsByMemberType)
{
    auto box = hostPtr->newBox("kx.probe");
    Probe& p = probe(box);
    // One atom on a three-element array returns 0 and changes element 0 only, giving 9, 2, 3.
    EXPECT_EQ(box.setText("position", "9"), 0);
    EXPECT_EQ(p.position, (std::array<double, 3>{9, 2, 3})) << "one atom changes only the first element";
    box.setText("file", "a/b/c.onnx");
    EXPECT_EQ(p.file, std::filesystem::path("a/b/c.onnx"));
    // A path written with a backslash comes back from get with forward slashes.
    p.file = "dir\\model.onnx";
    const auto file = box.get("file");
    ASSERT_TRUE(file);
    EXPECT_STREQ(atom_getsym(&file->at(0))->s_name, "dir/model.onnx");
    box.setText("mode", "fast");
    EXPECT_EQ(p.mode, gensym("fast"));
    box.setText("label", "7");
    EXPECT_EQ(p.label, "") << "a non-symbol atom gives an empty text";
    // The 0 to 10 clip from defineProbe turns 99 into 10.
    box.setText("count", "99");
    EXPECT_EQ(p.count, 10) << "clipped by the host";
    box.setText("gain", "-5");
    EXPECT_EQ(p.gain, -5.0f) << "a clip with only a maximum lets low values through";
    // The custom setter stores 4 times ten, and the custom getter reads back 40.
    EXPECT_EQ(box.setText("level", "4"), 0);
    EXPECT_EQ(p.level, 40);
    EXPECT_EQ(atom_getlong(&box.get("level")->at(0)), 40);
    // The read-only binding makes a set return nonzero, and locked keeps its initial 7.
    EXPECT_NE(box.setText("locked", "1"), 0);
    EXPECT_EQ(p.locked, 7);
    // Atomic members keep their element's host type and conversion.
    box.setText("shared", "2");
    // shared is clipped to 0 to 1, so 2 becomes 1.0, and it reads back as a float atom.
    EXPECT_EQ(p.shared.load(), 1.0f);
    EXPECT_EQ(atom_getfloat(&box.get("shared")->at(0)), 1.0);
    box.setText("sharedname", "near");
    EXPECT_EQ(p.sharedName.load(), gensym("near"));
    EXPECT_STREQ(atom_getsym(&box.get("sharedname")->at(0))->s_name, "near");
}

TEST_F(Wrapper, AttributeRecordsCarryLabelCategoryOrderAndTypes)
{
    // Only the Probe category is kept, so indexes follow defineProbe: 2 position, 4 file, 6 level,
    // 7 locked, 8 shared, 9 sharedname.
    auto attributes = hostPtr->attributes("kx.probe");
    std::erase_if(attributes, [](const auto& a) { return a.category != "Probe"; });
    ASSERT_EQ(attributes.size(), 10u);
    EXPECT_EQ(attributes[0].name, "count");
    EXPECT_EQ(attributes[0].label, "count of things");
    EXPECT_EQ(attributes[0].category, "Probe");
    // The first attribute of the category gets order 1.
    EXPECT_EQ(attributes[0].order, 1);
    EXPECT_EQ(attributes[0].type, "int32");
    EXPECT_EQ(attributes[2].type, "float64");
    EXPECT_EQ(attributes[2].size, 3);
    EXPECT_EQ(attributes[4].type, "filepath");
    EXPECT_EQ(attributes[4].style, "file");
    EXPECT_EQ(attributes[6].type, "atom");
    EXPECT_EQ(attributes[7].flags & 2, 2) << "read-only attributes refuse every outside set";
    EXPECT_EQ(attributes[8].type, "float32");
    EXPECT_EQ(attributes[9].type, "symbol");
}

TEST_F(Wrapper, GetterArraysAreReusedWhenBigEnough)
{
    auto* own = reinterpret_cast<t_atom*>(sysmem_newptr(3 * sizeof(t_atom)));
    long count = 3;
    t_atom* array = own;
    // With 3 atoms held and 3 needed the array is kept as it is; asking for 5 sets count to 5 and
    // leaves array pointing at storage for them.
    kx::max::prepareGetterAtoms(&count, &array, 3);
    EXPECT_EQ(array, own);
    EXPECT_EQ(count, 3);
    kx::max::prepareGetterAtoms(&count, &array, 5);
    EXPECT_EQ(count, 5);
    EXPECT_NE(array, nullptr);
    sysmem_freeptr(array);
}

TEST_F(Wrapper, HostFailuresWhileMakingAttributesNameTheirStep)
{
    using B = Attribute::Binding;
    // One record with both a clip and a meta entry, so every step of making an attribute is
    // reached.
    const std::vector<Attribute> records{
        {"count", "count", B::member(&Probe::count), {Attribute::Clip{0, 1}, Attribute::Meta::of("basic", 1)}, 0}};
    const std::vector<std::tuple<const char*, int, const char*>> steps{
        {"attr_offset_new", 1, "failed to add c74::max::attribute"},
        {"object_addattr_parse", 1, "failed to add c74::max::attribute label"},
        {"object_addattr_parse", 2, "failed to add c74::max::attribute category"},
        {"object_addattr_atoms", 1, "failed to add c74::max::attribute order"},
        {"attr_addfilterset_clip", 1, "failed to add c74::max::attribute clip"},
        {"object_addattr_atoms", 2, "failed to add c74::max::attribute attributes"},
    };
    // Each pass fails the nth call of one host function, and makeAttributes must throw a
    // std::runtime_error naming that step: the parse calls run label then category, the atom calls
    // run order then the meta list.
    for (const auto& [call, nth, message] : steps) {
        hostPtr->failCall(call, nth);
        try {
            kx::max::makeAttributes("Probe", records);
            ADD_FAILURE() << call << " " << nth << " did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message);
        }
        hostPtr->clearFaults();
    }
}

TEST_F(Wrapper, AFailingAdditionLeavesOutTheRestOfTheCategory)
{
    using B = Attribute::Binding;
    // Fails the second jit_class_addattr: late1 is added, late2 is posted, and late3 is never
    // tried.
    hostPtr->failCall("jit_class_addattr", 2);
    const t_max_err result = Probe::addAttributeCategory(
        "Late", {{"late1", "l", B::member(&Probe::level), {}, 0}, {"late2", "l", B::member(&Probe::level), {}, 0},
                 {"late3", "l", B::member(&Probe::level), {}, 0}});
    hostPtr->clearFaults();
    EXPECT_NE(result, 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"kx.probe: class set-up failed at jit_class_addattr late2"});
    std::vector<std::string> late;
    for (const auto& a : hostPtr->attributes("kx.probe"))
        if (a.category == "Late")
            late.push_back(a.name);
    EXPECT_EQ(late, std::vector<std::string>{"late1"});
}

TEST_F(Wrapper, AMessageThatCannotBeAddedIsPostedByName)
{
    // jit_class_addmethod fails for ping2 and class_addmethod for int, which shows int is added to
    // the Max class; each failure is posted with the class and message name.
    hostPtr->failCall("jit_class_addmethod");
    EXPECT_NE(Probe::addMethod<&Probe::ping>("ping2"), 0);
    hostPtr->failCall("class_addmethod");
    EXPECT_NE(Probe::addMethod<&Probe::ping>("int"), 0);
    hostPtr->clearFaults();
    EXPECT_EQ(errors(), (std::vector<std::string>{"kx.probe: class set-up failed at jit_class_addmethod ping2",
                                                  "kx.probe: class set-up failed at class_addmethod int"}));
}

// A second wrapped class, so a failing set-up cannot disturb the first.
class Fragile : public kx::max::MaxCppBase<Fragile> {
public:
    // Empty handlers: the test below exercises only class registration, not messages.
    Fragile(symbol, Atoms) {}
    void bang(std::int32_t) {}
    t_max_err notify(t_symbol*, t_symbol*, void*, void*) { return 0; }
    void assist(long, long, char*) {}
};

// Each failed step is posted once, naming it (the host itself reports the calls that
// answer nothing), and leaves no class a box can be made of, except the standard wrap,
// whose loss the wrapper cannot see; the host goes on.
TEST_F(Wrapper, AFailingRegistrationStepIsPostedAndLeavesNoUsableClass)
{
    // One failure to cause: call and nth pick the host call, posted is the expected error text,
    // ours says the wrapper reports it itself and setupClasses returns false, and usable says a
    // box can still be made.
    struct Step {
        const char* call;
        int nth;
        const char* posted; // after "kx.fragile.N: class set-up failed at ", or the host's own text
        bool ours;
        bool usable = false;
    };
    // class_addmethod calls 1, 2 and 3 hit bang, notify and assist in turn; the two host-reported
    // steps leave setupClasses returning true.
    const std::vector<Step> steps{
        {"jit_class_new", 1, "jit_class_new", true},
        {"jit_object_new", 1, "jit_object_new jit_mop", true},
        {"jit_class_addadornment", 1, "jit_class_addadornment", true},
        {"jit_class_register", 1, "jit_class_register", true},
        {"class_new", 1, "class_new", true},
        {"max_jit_class_obex_setup", 1, "kxhost: max_jit_class_obex_setup failed (injected)", false},
        {"max_jit_class_mop_wrap", 1, "max_jit_class_mop_wrap", true},
        {"class_addmethod", 1, "class_addmethod bang", true},
        {"class_addmethod", 2, "class_addmethod notify", true},
        {"class_addmethod", 3, "class_addmethod assist", true},
        {"max_jit_class_wrap_standard", 1, "kxhost: max_jit_class_wrap_standard failed (injected)", false, true},
        {"class_register", 1, "class_register", true},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // A fresh class name for each step, so no attempt meets a class left by an earlier one.
        const std::string name = fmt::format("kx.fragile.{}", i);
        hostPtr->recorder().clear();
        hostPtr->failCall(step.call, step.nth);
        const bool registered = Fragile::setupClasses(name.c_str(), nullptr);
        hostPtr->clearFaults();
        // The wrapper reports success exactly when the failure is one the host reports instead.
        EXPECT_EQ(registered, !step.ours) << step.call;
        const std::string expected = step.ours ? name + ": class set-up failed at " + step.posted : step.posted;
        EXPECT_EQ(errors(), std::vector<std::string>{expected}) << step.call << " " << step.nth;
        hostPtr->recorder().clear();
        // Only a usable class may give a box.
        EXPECT_EQ(static_cast<bool>(hostPtr->newBox(name)), step.usable) << step.call << " " << step.nth;
    }
    EXPECT_TRUE(hostPtr->newBox("kx.probe")) << "the host and the classes made before go on";
}

} // namespace
