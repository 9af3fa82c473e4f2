// Matrices that borrow memory, the box's matrix operator, and what the recorder keeps of a
// matrix when its name leaves an outlet.
#include "platform/max/Matrix.h"
#include "platform/max/MethodCast.h"
#include "platform/max/Obex.h"

#include "HostFixture.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kxhost::test {
namespace {

// Builds info for a one-plane char matrix (char is the default type) that uses memory handed to it
// instead of allocating. rowStride is the number of bytes between rows, so size is rowStride times
// height. For example, (3, 2, 16) gives 32 bytes, of which each row uses only 3.
t_jit_matrix_info byReference(long width, long height, long rowStride)
{
    t_jit_matrix_info info;
    jit_matrix_info_default(&info);
    info.planecount = 1;
    info.dim[0] = width;
    info.dim[1] = height;
    info.dimstride[0] = 1;
    info.dimstride[1] = rowStride;
    info.size = rowStride * height;
    info.flags = JIT_MATRIX_DATA_REFERENCE | JIT_MATRIX_DATA_FLAGS_USE;
    return info;
}

// Lets MatrixPtr free the matrix with object_free when it leaves scope.
struct MatrixFree {
    void operator()(void* m) const { object_free(m); }
};
using MatrixPtr = std::unique_ptr<void, MatrixFree>;

// Sends a message by name and returns the answer as an integer. Methods answer error codes and
// states through the void* result.
intptr_t call(void* obj, const char* name, auto... args)
{
    return reinterpret_cast<intptr_t>(jit_object_method(obj, gensym(name), args...));
}

class Matrix_ : public HostTest {};

TEST_F(Matrix_, DefaultInfoIsOneCharCellOfFourPlanes)
{
    t_jit_matrix_info info;
    // Every byte is set to 0xff first, so each checked field must have been written by the
    // default.
    std::memset(&info, 0xff, sizeof info);
    ASSERT_EQ(jit_matrix_info_default(&info), JIT_ERR_NONE);
    EXPECT_EQ(info.type, gensym("char"));
    EXPECT_EQ(info.planecount, 4);
    EXPECT_EQ(info.dimcount, 2);
    EXPECT_EQ(info.dim[0], 1);
    EXPECT_EQ(info.dim[1], 1);
    EXPECT_EQ(info.flags, 0);
}

TEST_F(Matrix_, ByReferenceMatrixOnlyPointsAtMemoryItIsGiven)
{
    std::array<uint8_t, 32> pixels{};
    t_jit_matrix_info info = byReference(4, 2, 16);
    MatrixPtr m(jit_object_new(gensym("jit_matrix"), &info));
    ASSERT_TRUE(m);
    // A non-null start shows that getdata writes null when no memory is held.
    void* data = reinterpret_cast<void*>(1);
    call(m.get(), "getdata", &data);
    EXPECT_EQ(data, nullptr); // nothing allocated

    // Hands the matrix the array to point at. A by-reference matrix accepts it.
    EXPECT_EQ(call(m.get(), "data", pixels.data()), JIT_ERR_NONE);
    t_jit_matrix_info reshaped = byReference(8, 1, 8);
    EXPECT_EQ(call(m.get(), "setinfo_ex", &reshaped), JIT_ERR_NONE);
    call(m.get(), "getdata", &data);
    EXPECT_EQ(data, pixels.data()); // a reshape keeps the borrowed pointer
    t_jit_matrix_info back;
    call(m.get(), "getinfo", &back);
    EXPECT_EQ(back.dim[0], 8);

    // A zero width is expected to be refused.
    t_jit_matrix_info bad = byReference(0, 1, 8);
    EXPECT_NE(call(m.get(), "setinfo_ex", &bad), JIT_ERR_NONE);
}

TEST_F(Matrix_, LockReturnsThePreviousState)
{
    t_jit_matrix_info info = byReference(1, 1, 1);
    MatrixPtr m(jit_object_new(gensym("jit_matrix"), &info));
    // Each lock answers the state before it: 0 first, then 1 twice. matrixState counts all three
    // calls.
    EXPECT_EQ(call(m.get(), "lock", 1), 0);
    EXPECT_EQ(call(m.get(), "lock", 1), 1);
    EXPECT_EQ(call(m.get(), "lock", 0), 1);
    EXPECT_EQ(matrixState(m.get())->calls.lock, 3);
}

TEST_F(Matrix_, AnInjectedMethodFailureAnswersAsTheMethodWouldFail)
{
    t_jit_matrix_info info = byReference(1, 1, 1);
    MatrixPtr m(jit_object_new(gensym("jit_matrix"), &info));
    std::array<uint8_t, 4> pixels{};
    for (const char* method : {"data", "setinfo_ex", "setinfo"}) {
        // Arms a failure for the named method. The test expects an error code from methods that
        // answer codes, and null from getoutput, which answers an object.
        host.failCall(std::string("method:") + method);
        const intptr_t result = std::string_view(method) == "data" ? call(m.get(), method, pixels.data())
                                                                    : call(m.get(), method, &info);
        EXPECT_EQ(result, JIT_ERR_GENERIC) << method << ": an error code, never a silent success";
    }
    Box box = host.newBox("kxtest.probe");
    void* mop = max_jit_obex_adornment_get(box.object(), gensym("jit_mop"));
    ASSERT_NE(object_method(mop, gensym("getoutput"), 1), nullptr);
    host.failCall("method:getoutput");
    EXPECT_EQ(object_method(mop, gensym("getoutput"), 1), nullptr) << "an object-answering method gives null";
}

TEST_F(Matrix_, AMatrixThatOwnsItsMemoryRefusesAForeignPointer)
{
    t_jit_matrix_info info;
    jit_matrix_info_default(&info);
    // Default info without the reference flag, so the matrix allocates its own cells. Four char
    // planes times 3 by 1 cells is 12 bytes, which is why other has 12.
    info.dim[0] = 3;
    MatrixPtr m(jit_object_new(gensym("jit_matrix"), &info));
    void* data = nullptr;
    call(m.get(), "getdata", &data);
    EXPECT_NE(data, nullptr);
    uint8_t other[12];
    EXPECT_NE(call(m.get(), "data", other), JIT_ERR_NONE);
    // The refusal posts a message, which lines() collects.
    EXPECT_TRUE(contains(lines(), "only a by-reference matrix takes a pointer"));
}

TEST_F(Matrix_, RecorderCopiesTheCellsWhenTheNameIsSentWithoutRowPadding)
{
    Box box = host.newBox("kxtest.probe");
    std::array<uint8_t, 32> pixels{};
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i);
    // 3 by 2 cells with rows 16 bytes apart. Row 0 is at bytes 0 to 2 and row 1 at bytes 16 to 18,
    // so a dense copy without row padding holds 0, 1, 2, 16, 17, 18.
    t_jit_matrix_info info = byReference(3, 2, 16);
    MatrixPtr m(jit_object_new(gensym("jit_matrix"), &info));
    call(m.get(), "data", pixels.data());
    t_symbol* name = symbol_unique();
    // Registering in the jitter namespace lets the recorder find the matrix by the name sent out.
    ASSERT_EQ(object_register(gensym("jitter"), name, m.get()), m.get());

    t_atom args[2] = {symbolAtom(name->s_name), longAtom(1234)};
    outlet_anything(max_jit_obex_dumpout_get(box.object()), gensym("jit_matrix"), 2, args);
    // Overwriting after the send checks that the cells were copied at send time. The snapshot
    // still points at pixels, but its bytes keep the old values.
    pixels.fill(0xee); // the sender re-points or overwrites right after sending

    // In digest mode, the second send keeps no bytes, only a digest of the current cells. Those
    // cells are now all 0xee, so the digest differs from the first send's.
    host.recorder().setMatrixCopy(MatrixCopy::digest);
    outlet_anything(max_jit_obex_dumpout_get(box.object()), gensym("jit_matrix"), 1, args);

    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 2u);
    const MatrixSnapshot& dense = *recorded[0].matrix;
    EXPECT_EQ(dense.data, pixels.data());
    EXPECT_EQ(dense.bytes, (std::vector<std::byte>{std::byte{0}, std::byte{1}, std::byte{2}, std::byte{16},
                                                     std::byte{17}, std::byte{18}}));
    // The name is followed by the matrix's size, planes and type, then by the remaining atom,
    // 1234.
    EXPECT_EQ(recorded[0].line, "out[2] jit_matrix " + std::string(name->s_name) + " dim=3x2 planes=1 type=char 1234");
    EXPECT_TRUE(recorded[1].matrix->bytes.empty());
    EXPECT_NE(recorded[1].matrix->digest, dense.digest);
}

TEST_F(Matrix_, BoxMopHasIoObjectsBoundToItsMatrixOutlet)
{
    Box box = host.newBox("kxtest.probe");
    void* mop = max_jit_obex_adornment_get(box.object(), gensym("jit_mop"));
    ASSERT_NE(mop, nullptr);
    // The probe's mop has no matrix inputs and one output.
    EXPECT_EQ(object_attr_getlong(mop, gensym("inputcount")), 0);
    EXPECT_EQ(object_attr_getlong(mop, gensym("outputcount")), 1);
    EXPECT_EQ(object_attr_setlong(mop, gensym("adapt"), 0), MAX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(mop, gensym("adapt")), 0);

    void* output = object_method(mop, gensym("getoutput"), 1);
    ASSERT_NE(output, nullptr);
    // Only output 1 exists. Any other output index, and any input, gives null.
    EXPECT_EQ(object_method(mop, gensym("getoutput"), 2), nullptr);
    EXPECT_EQ(object_method(mop, gensym("getinput"), 1), nullptr);
    t_symbol* name = object_attr_getsym(output, gensym("matrixname"));
    ASSERT_NE(name, nullptr);
    // The output's matrix attribute holds the very object registered under its matrixname.
    EXPECT_EQ(object_attr_getobj(output, gensym("matrix")), host.findJitter(name->s_name));
    // The output is bound to the box's first outlet.
    EXPECT_EQ(placeOf(max_jit_mop_io_getoutlet(output)).index, 0);
    EXPECT_EQ(jit_mop_output_nolink(mop, 1), JIT_ERR_NONE);
    // cleared as a box being freed clears them: null reads back as null
    EXPECT_EQ(object_attr_setsym(output, gensym("matrixname"), nullptr), MAX_ERR_NONE);
    EXPECT_EQ(object_attr_setobj(output, gensym("matrix"), nullptr), MAX_ERR_NONE);
    EXPECT_EQ(object_attr_getsym(output, gensym("matrixname")), nullptr);
    EXPECT_EQ(object_attr_getobj(output, gensym("matrix")), nullptr);
    // With the output cleared and no info given, this is expected to answer JIT_ERR_INVALID_PTR.
    EXPECT_EQ(max_jit_mop_restrict_info(box.object(), static_cast<t_object*>(output), nullptr), JIT_ERR_INVALID_PTR);
}

void doNothing(void*) {}

// The standard messages of the mop wrap that the probe's flags do not claim answer "not
// simulated"; a class that adds one itself without claiming it is refused, so the clash shows.
TEST_F(Matrix_, StandardMopMessagesTheBoxDoesNotOwnAreNotSimulated)
{
    Box box = host.newBox("kxtest.probe");
    // Discards what the box's creation posted.
    lines();
    for (const char* message : {"clear", "outputmatrix", "jit_matrix"}) {
        box.sendText(message);
        EXPECT_TRUE(contains(lines(), std::string("kxhost: not simulated: ") + message)) << message;
    }
    box.sendText("bang");
    EXPECT_FALSE(contains(lines(), "not simulated")) << "the probe owns bang";

    auto* jit = static_cast<t_class*>(jit_class_new("kxtest.mopclash", nullptr, nullptr, sizeof(t_object), 0));
    // The Max class leaves one pointer slot after t_object. The obex setup below places it at that
    // offset.
    t_class* cls = class_new("kxtest.mopclash", nullptr, nullptr, sizeof(t_object) + sizeof(void*), nullptr, 0);
    // The wrap is told the class owns bang, so adding bang succeeds. Adding clear, still a
    // standard mop method, is refused as a duplicate, and an error is posted.
    ASSERT_EQ(max_jit_class_mop_wrap(cls, jit, MAX_JIT_MOP_FLAGS_OWN_BANG), JIT_ERR_NONE);
    EXPECT_EQ(class_addmethod(cls, as_method(&doNothing), "bang", 0), MAX_ERR_NONE);
    EXPECT_EQ(class_addmethod(cls, as_method(&doNothing), "clear", 0), MAX_ERR_DUPLICATE);
    EXPECT_TRUE(contains(lines(), "\"clear\" of kxtest.mopclash is a standard matrix-operator method"));

    // A box of that class hears a registered object's notification through the wrap.
    t_class* plain = class_new("kxtest.mopclash", nullptr, nullptr, sizeof(t_object) + sizeof(void*), nullptr, 0);
    max_jit_class_obex_setup(cls, sizeof(t_object));
    auto* listener = static_cast<t_object*>(max_jit_object_alloc(cls, gensym("kxtest.mopclash")));
    ASSERT_NE(listener, nullptr);
    // A plain object of another class sends the notification. Registering it under a unique name
    // lets the listener attach by that name.
    t_object* sender = static_cast<t_object*>(object_alloc(plain));
    t_symbol* name = symbol_unique();
    ASSERT_EQ(object_register(gensym("jitter"), name, sender), sender);
    ASSERT_EQ(jit_object_attach(name, listener), sender);
    lines();
    object_notify(sender, gensym("changed"), nullptr);
    // The notification reaches the wrap, which only reports that it is not simulated.
    EXPECT_TRUE(contains(lines(), "kxhost: not simulated: notify of the mop wrap"));
    object_free(sender);
    object_free(listener);
}

TEST_F(Matrix_, RegistrationAndAttachment)
{
    t_jit_matrix_info info = byReference(1, 1, 1);
    MatrixPtr a(jit_object_new(gensym("jit_matrix"), &info));
    MatrixPtr b(jit_object_new(gensym("jit_matrix"), &info));
    t_symbol* name = symbol_unique();
    EXPECT_EQ(object_register(gensym("jitter"), name, a.get()), a.get());
    // A second object under a taken name is refused, and the name keeps its first owner.
    EXPECT_EQ(object_register(gensym("jitter"), name, b.get()), nullptr); // the name is taken
    EXPECT_EQ(object_findregistered(gensym("jitter"), name), a.get());
    // Attaching to an unregistered name answers null. Attaching to a registered one answers the
    // object registered there.
    EXPECT_EQ(jit_object_attach(symbol_unique(), b.get()), nullptr);
    EXPECT_EQ(jit_object_attach(name, b.get()), a.get());
    a.reset(); // tells b ("free"), and drops the name
    EXPECT_EQ(object_findregistered(gensym("jitter"), name), nullptr);
    // The free notification b received was recorded as a line.
    EXPECT_TRUE(contains(lines(), "notify[jit_matrix] free"));
}

} // namespace
} // namespace kxhost::test
