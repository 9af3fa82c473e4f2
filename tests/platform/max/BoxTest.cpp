// A box driven as a patch drives it, through the probe external.
#include "platform/max/AtomText.h"

#include "HostFixture.h"

namespace kxhost::test {
namespace {

// value() formats an attribute's atoms as text, and gives "(none)" when the box returns nothing
// for that attribute.
class Box_ : public HostTest {
protected:
    std::string value(const Box& box, const char* attr)
    {
        auto atoms = box.get(attr);
        return atoms ? formatAtoms(*atoms) : "(none)";
    }
};

TEST_F(Box_, CreationAppliesAttributeArgumentsThroughTheClips)
{
    // The atoms before the first @ are plain arguments. gain 20 is clipped to 10, and vec gets
    // only two of its three values.
    Box box = host.newBox("kxtest.probe extra 1 @gain 20 @label \"my probe\" @vec 1 2");
    ASSERT_TRUE(box);
    EXPECT_EQ(value(box, "gain"), "10.");
    EXPECT_EQ(value(box, "label"), "\"my probe\"");
    // Formatted floats end in a dot, so "1." is the float 1.
    EXPECT_EQ(value(box, "vec"), "1. 2. 1."); // the third element keeps its value
}

TEST_F(Box_, MessagesGoToTheBoxThenTheJitterObjectThenAttributes)
{
    Box box = host.newBox("kxtest.probe");
    ASSERT_TRUE(box);
    // Drains whatever creation printed, so only this test's messages are filtered below.
    lines();

    // Routing goes in this order: a Jitter method (echo), a box method (bang), an attribute set
    // (gain), and a "get" prefix that reads an attribute. Anything else is not understood, and
    // "notify" cannot be reached from a patch.
    EXPECT_EQ(box.sendText("echo a 1 2.5").route, Delivered::jitterMethod);
    EXPECT_EQ(box.sendText("bang").route, Delivered::boxMethod);
    EXPECT_EQ(box.sendText("gain 3").route, Delivered::attributeSet);
    EXPECT_EQ(box.sendText("getgain").route, Delivered::attributeGet);
    EXPECT_EQ(box.sendText("nonsense 1").route, Delivered::notUnderstood);
    EXPECT_EQ(box.sendText("notify").route, Delivered::notUnderstood); // private to the host

    const auto recorded = lines();
    std::vector<std::string> outlets;
    for (const auto& line : recorded)
        if (line.rfind("out[", 0) == 0 || line.rfind("error", 0) == 0)
            outlets.push_back(line);
    // Six lines are expected because bang writes two: the matrix on outlet 0, then "frame 1" on
    // outlet 1.
    ASSERT_EQ(outlets.size(), 6u);
    EXPECT_EQ(outlets[0], "out[1] echo a 1 2.5");
    EXPECT_TRUE(outlets[1].rfind("out[0] jit_matrix u", 0) == 0) << outlets[1];
    EXPECT_NE(outlets[1].find(" dim=3x2 planes=4 type=char"), std::string::npos);
    EXPECT_EQ(outlets[2], "out[1] frame 1");
    // A get reports on outlet 2, the dumpout outlet, with the float formatted as "3.".
    EXPECT_EQ(outlets[3], "out[2] gain 3.");
    EXPECT_EQ(outlets[4], "error[kxtest.probe] doesn't understand \"nonsense\"");
    EXPECT_EQ(outlets[5], "error[kxtest.probe] doesn't understand \"notify\"");
}

TEST_F(Box_, OutletsAreCountedFromTheLeftWithTheNewestLeftmost)
{
    Box box = host.newBox("kxtest.probe");
    ASSERT_EQ(box.outletCount(), 3u);
    EXPECT_EQ(box.assist(1, 5).value_or(""), "(message) bang, echo, boom");
    EXPECT_EQ(box.assist(2, 0).value_or(""), "(matrix) pixels");
    EXPECT_EQ(box.assist(2, 2).value_or(""), "(message) dumpout");
    // Outlet 7 lies beyond the three outlets, so it has no assist text.
    EXPECT_FALSE(box.assist(2, 7).has_value());
}

TEST_F(Box_, ClipsApplyToEverySetThatComesThroughTheHost)
{
    Box box = host.newBox("kxtest.probe");
    const struct {
        const char* attr;
        const char* sent;
        const char* stored;
    } cases[] = {
        {"gain", "20", "10."},   {"gain", "-1", "0."}, {"gain", "5.5", "5.5"},
        {"mode", "5", "2"},      {"mode", "-3", "0"},  {"mode", "1.7", "1"}, // a float given to an integer is truncated
        {"label", "x y", "x"},   {"vec", "4 5 6 7", "4. 5. 6."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " " + c.sent);
        EXPECT_EQ(box.setText(c.attr, c.sent), MAX_ERR_NONE);
        EXPECT_EQ(value(box, c.attr), c.stored);
    }
    t_atom big = floatAtom(99);
    // A set made straight from code is clipped as well, so 99 is stored as 10.
    EXPECT_EQ(object_attr_setvalueof(box.object(), gensym("gain"), 1, &big), MAX_ERR_NONE);
    EXPECT_EQ(value(box, "gain"), "10.");
}

TEST_F(Box_, OpaqueAttributesRefuseThePatchButNotAlwaysTheCode)
{
    Box box = host.newBox("kxtest.probe");
    t_atom three = longAtom(3);
    // opaque to the user: the patch is refused, code may set it
    EXPECT_NE(box.setText("secret", "3"), MAX_ERR_NONE);
    EXPECT_FALSE(box.get("secret").has_value());
    EXPECT_EQ(object_attr_setvalueof(box.object(), gensym("secret"), 1, &three), MAX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(box.object(), gensym("secret")), 3);
    // opaque: everyone is refused
    EXPECT_NE(box.setText("readonly", "3"), MAX_ERR_NONE);
    EXPECT_NE(object_attr_setvalueof(box.object(), gensym("readonly"), 1, &three), MAX_ERR_NONE);
    EXPECT_EQ(value(box, "readonly"), "7");
}

TEST_F(Box_, OnlyAcceptedSetsAnnounceTheChangeToListeners)
{
    Box box = host.newBox("kxtest.probe");
    Box listener = host.newBox("kxtest.probe");
    t_symbol* name = symbol_unique();
    // Registering under a unique symbol returns the object itself; attaching by that symbol makes
    // the listener hear the box's notifications.
    ASSERT_EQ(jit_object_register(box.jitterObject(), name), box.jitterObject());
    ASSERT_EQ(jit_object_attach(name, listener.object()), box.jitterObject());
    lines();
    // The external's own setter rejects -1 and its code, -1, comes back to the caller; no
    // attr_modified is sent.
    EXPECT_EQ(box.setText("count", "-1"), -1); // refused by the external's own setter
    EXPECT_FALSE(contains(lines(), "attr_modified count"));
    EXPECT_EQ(box.setText("count", "4"), MAX_ERR_NONE);
    const auto recorded = lines();
    // The accepted set produces exactly one line: the notification to the listener.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], "notify[kxtest.probe] attr_modified count");
}

TEST_F(Box_, JitterAttributesAreReachedFromTheBoxAndGivenTheJitterObject)
{
    Box box = host.newBox("kxtest.probe");
    void* attr = object_attr_get(box.object(), gensym("gain"));
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(object_method(attr, gensym("getname")), gensym("gain"));
    // Asking the box and asking its Jitter object for gain yield the same attribute object.
    EXPECT_EQ(attr, object_attr_get(box.jitterObject(), gensym("gain")));
    EXPECT_EQ(object_attr_get(box.object(), gensym("nosuch")), nullptr);
    // The size of vec comes back through the method's pointer-sized return value, read here as an
    // integer.
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(object_attr_get(box.object(), gensym("vec")), gensym("getsize"))), 3);
}

TEST_F(Box_, AttributeListShowsCategoriesOrderFlagsAndMenus)
{
    const auto attrs = host.attributes("kxtest.probe");
    std::vector<std::string> names;
    for (const auto& a : attrs)
        names.push_back(a.name);
    // Attributes are listed in this order, with the hidden secret and the opaque readonly last.
    EXPECT_EQ(names, (std::vector<std::string>{"count", "gain", "label", "mode", "vec", "secret", "readonly"}));
    EXPECT_EQ(attrs[1].category, "Probe");
    EXPECT_EQ(attrs[1].label, "gain factor");
    EXPECT_EQ(attrs[1].type, "float64");
    EXPECT_EQ(attrs[1].flags, 0x8040000);
    EXPECT_EQ(attrs[3].style, "enumindex");
    EXPECT_EQ(formatAtoms(attrs[3].enumvals), "off low high");
    EXPECT_FALSE(attrs[5].visible);
    // Indices follow the list above: 1 is gain, 3 is mode, 4 is vec and 5 is secret.
    EXPECT_EQ(attrs[4].size, 3);
}

TEST_F(Box_, AnExceptionTextOfTwoLinesPostsTwoErrors)
{
    Box box = host.newBox("kxtest.probe");
    lines();
    box.sendText("boom");
    // Each line of the exception's text is posted as a separate error.
    EXPECT_EQ(lines(), (std::vector<std::string>{"error[kxtest.probe] boom", "error[kxtest.probe] second line"}));
}

TEST_F(Box_, AttributeArgumentsStartAtTheFirstAtSymbol)
{
    const struct {
        const char* text;
        long offset;
    } cases[] = {{"", 0}, {"1 a", 2}, {"gldepth @depthmap 1", 1}, {"@a", 0}, {"a \"@b\"", 1}};
    for (const auto& c : cases) {
        auto atoms = parseAtoms(c.text);
        EXPECT_EQ(max_jit_attr_args_offset(static_cast<short>(atoms.size()), atoms.data()), c.offset) << c.text;
    }
}

TEST_F(Box_, AFailedHostCallFailsTheCreationAndFreesWhatWasMade)
{
    for (const char* call : {"max_jit_mop_matrixout_new", "object_register", "jit_object_new", "outlet_new"}) {
        SCOPED_TRACE(call);
        // Each named call is made to fail during creation. The box must come out empty and post an
        // error that starts with "probe:".
        host.failCall(call);
        Box box = host.newBox("kxtest.probe");
        EXPECT_FALSE(box);
        EXPECT_TRUE(contains(lines(), "error[-] probe:"));
    }
    // Creating one box makes one object_register call, so the second creation hits the failure and
    // the third succeeds again.
    host.failCall("object_register", 2); // the second call from now fails, not the first
    Box first = host.newBox("kxtest.probe");
    Box second = host.newBox("kxtest.probe");
    Box third = host.newBox("kxtest.probe");
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(third);
}

TEST_F(Box_, FreeingABoxReleasesItsMatrixNameAndTellsListeners)
{
    Box box = host.newBox("kxtest.probe");
    box.sendText("bang");
    std::string name;
    // The name is taken from the last recorded event that carried a matrix, the one bang sent out.
    for (const Event& e : events())
        if (e.matrix)
            name = e.matrix->name;
    ASSERT_FALSE(name.empty());
    ASSERT_NE(host.findJitter(name), nullptr);
    box.free();
    // Freeing the box releases the matrix's name and sends "free" to its listeners.
    EXPECT_EQ(host.findJitter(name), nullptr);
    EXPECT_TRUE(contains(lines(), "notify[jit_matrix] free"));
}

TEST_F(Box_, UnknownClassesAndStaleObjectsFailLoudly)
{
    EXPECT_FALSE(host.newBox("kxtest.nosuch 1 2"));
    EXPECT_TRUE(contains(lines(), "error[-] kxhost: kxtest.nosuch: no such object"));
    t_object fake{};
    EXPECT_EQ(object_method(&fake, gensym("getname")), nullptr);
    // A zeroed t_object the host never made has no methods, and freeing it is refused with a
    // logged error.
    EXPECT_NE(object_free(&fake), MAX_ERR_NONE);
    EXPECT_TRUE(contains(lines(), "not a live host object"));
    // Freeing null is accepted as a no-op.
    EXPECT_EQ(object_free(nullptr), MAX_ERR_NONE);
}

} // namespace
} // namespace kxhost::test
