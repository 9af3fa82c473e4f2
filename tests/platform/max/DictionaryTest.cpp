/*
 * Tests of dictionaries made from JSON text. They cover parsing into a new dictionary,
 * registration under a generated name, and the recorder's copy of a dictionary whose name leaves
 * the box's dump outlet. They also cover the error text a failed parse leaves, and releasing
 * against retaining. Each test runs on the fixture's host, so events() returns only what was
 * recorded after the test began.
 */
#include "HostFixture.h"

#include <cstring>

namespace kxhost::test {
namespace {

class Dictionary : public HostTest {};

TEST_F(Dictionary, JsonInRegisteredByAUniqueNameAndCopiedWhenSent)
{
    Box box = host.newBox("kxtest.probe");
    t_dictionary* d = nullptr;
    char error[256] = "Unexpected null dictionary";
    // The buffer is prefilled so the test can tell whether a successful parse writes anything into
    // it.
    ASSERT_EQ(dictobj_dictionaryfromstring(&d, R"({"out":{"shape":[2],"data":[1,2]}})", 1, error), MAX_ERR_NONE);
    EXPECT_STREQ(error, "Unexpected null dictionary"); // no message, so left as it was
    EXPECT_EQ(dictobj_namefromptr(d), gensym(""));

    t_symbol* name = nullptr;
    ASSERT_EQ(dictobj_register(d, &name), d);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(dictobj_namefromptr(d), name);
    EXPECT_EQ(host.findDictionary(name->s_name), d);

    t_atom atom = symbolAtom(name->s_name);
    outlet_anything(max_jit_obex_dumpout_get(box.object()), gensym("dictionary"), 1, &atom);
    // Freeing right after the send drops the registration. The expected JSON in the recorded event
    // can then only come from a copy the recorder took while the name was still registered.
    object_free(d); // the sender frees it right after sending
    EXPECT_EQ(host.findDictionary(name->s_name), nullptr);

    const auto recorded = events();
    ASSERT_FALSE(recorded.empty());
    ASSERT_TRUE(recorded.front().dictionaryJson.has_value());
    EXPECT_EQ(*recorded.front().dictionaryJson, R"({"out":{"shape":[2],"data":[1,2]}})");
}

TEST_F(Dictionary, BadJsonGivesAnErrorWithAMessage)
{
    // d starts non-null, so the check below shows that a failed parse writes null into it.
    t_dictionary* d = reinterpret_cast<t_dictionary*>(1);
    char error[256] = "Unexpected null dictionary";
    EXPECT_NE(dictobj_dictionaryfromstring(&d, "{\"a\":", 1, error), MAX_ERR_NONE);
    EXPECT_EQ(d, nullptr);
    EXPECT_STRNE(error, "Unexpected null dictionary");
    EXPECT_LT(std::strlen(error), 256u);
}

TEST_F(Dictionary, ReleaseBalancesRetain)
{
    t_dictionary* d = nullptr;
    ASSERT_EQ(dictobj_dictionaryfromstring(&d, "{}", 1, nullptr), MAX_ERR_NONE);
    t_symbol* name = nullptr;
    dictobj_register(d, &name);
    // Release is expected to fail when nothing retained the dictionary. After the retain on the
    // next line, one release is expected to succeed.
    EXPECT_NE(dictobj_release(d), MAX_ERR_NONE);
    EXPECT_EQ(dictobj_findregistered_retain(name), d);
    EXPECT_EQ(dictobj_release(d), MAX_ERR_NONE);
    object_free(d);
}

} // namespace
} // namespace kxhost::test
