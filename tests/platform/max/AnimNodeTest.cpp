// The animation node's transforms against hand-computed matrices.
#include "HostFixture.h"

#include <array>
#include <cmath>

namespace kxhost::test {
namespace {

// Each test gets a fresh jit_anim_node. It is created after the host fixture is set up and freed
// before the host is torn down.
class AnimNode : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        node = static_cast<t_object*>(jit_object_new(gensym("jit_anim_node")));
        // A fatal failure in SetUp keeps the test body from running with a null node.
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override
    {
        object_free(node);
        HostTest::TearDown();
    }

    // A fatal failure inside this helper returns only from the helper, so the calling test goes on
    // and records the failure.
    void setArray(const char* attr, std::vector<double> values)
    {
        ASSERT_EQ(object_attr_setdouble_array(node, gensym(attr), static_cast<long>(values.size()), values.data()),
                  MAX_ERR_NONE);
    }

    std::vector<double> getArray(const char* attr)
    {
        std::array<double, 32> values{};
        // The getter fills at most 32 doubles and returns how many it wrote. The vector keeps only
        // those, so the sizes compared below are the attribute's real lengths.
        const long n = object_attr_getdouble_array(node, gensym(attr), 32, values.data());
        return {values.begin(), values.begin() + n};
    }

    void expectNear(const std::vector<double>& actual, const std::vector<double>& expected)
    {
        // Sizes are checked fatally first, so the loop never reads past the shorter vector.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-9) << "element " << i;
    }

    t_object* node = nullptr;
};

TEST_F(AnimNode, NamesItselfAndIsFoundByThatName)
{
    t_symbol* name = object_attr_getsym(node, gensym("name"));
    ASSERT_NE(name, nullptr);
    // The name given at creation is registered, so looking it up returns this very node.
    EXPECT_EQ(jit_object_findregistered(name), node);
    EXPECT_NE(zgetfn(node, gensym("update_node")), nullptr);
    EXPECT_EQ(zgetfn(node, gensym("nosuch")), nullptr);

    // a patch's node, named by the patch
    ASSERT_EQ(object_attr_setsym(node, gensym("name"), gensym("kxtest scene")), MAX_ERR_NONE);
    EXPECT_EQ(jit_object_findregistered(gensym("kxtest scene")), node);
    // Renaming registers the node under the new name and drops the old one.
    EXPECT_EQ(jit_object_findregistered(name), nullptr);
}

TEST_F(AnimNode, WorldIsParentTimesLocalInColumnOrder)
{
    // h is the square root of 0.5, both cos 45° and sin 45°, so the quaternion (0, 0, h, h) in x,
    // y, z, w order is a quarter turn about z.
    const double h = std::sqrt(0.5);
    setArray("position", {1, 2, 3});
    setArray("quat", {0, 0, h, h}); // a quarter turn about z
    setArray("scale", {2, 2, 2});
    setArray("parentpos", {10, 0, 0});
    setArray("parentscale", {0.5, 0.5, 0.5});
    // Worked numbers: the local position (1, 2, 3) is scaled by the parent's 0.5 to (0.5, 1, 1.5),
    // then moved by (10, 0, 0) to (10.5, 1, 1.5). Rz(90) sends x to (0, 1, 0), and the scales 2
    // and 0.5 cancel. The 16 values read column by column.
    zgetfn(node, gensym("update_node"))(node);
    // parent T(10,0,0) S(0.5) times local T(1,2,3) Rz(90) S(2)
    expectNear(getArray("worldtransform"), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10.5, 1, 1.5, 1});

    setArray("parentquat", {0, h, 0, h}); // a quarter turn about y turns x into -z
    setArray("parentscale", {1, 1, 1});
    setArray("parentpos", {0, 0, 0});
    setArray("quat", {0, 0, 0, 1});
    setArray("scale", {1, 1, 1});
    zgetfn(node, gensym("update_node"))(node);
    // The parent's turn about y sends (1, 2, 3) to x→(0, 0, -1), y→(0, 2, 0) and z→(3, 0, 0),
    // which sum to the translation (3, 2, -1).
    expectNear(getArray("worldtransform"), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3, 2, -1, 1});
}

TEST_F(AnimNode, TheThreeRotationViewsStayInStep)
{
    setArray("quat", {0, 0, 0, 2});
    // A quaternion of length 2 is stored normalised. Identity reads back as angle 0 about the x
    // axis and as Euler angles (0, 0, 0).
    expectNear(getArray("quat"), {0, 0, 0, 1});
    expectNear(getArray("rotate"), {0, 1, 0, 0});
    expectNear(getArray("rotatexyz"), {0, 0, 0});

    setArray("rotatexyz", {90, 0, 0});
    const double h = std::sqrt(0.5);
    expectNear(getArray("quat"), {h, 0, 0, h});
    expectNear(getArray("rotate"), {90, 1, 0, 0});
    expectNear(getArray("rotatexyz"), {90, 0, 0});

    // Axis (0, 0, 2) is normalised to z, and 180° about z is (0, 0, 1, 0).
    setArray("rotate", {180, 0, 0, 2});
    expectNear(getArray("quat"), {0, 0, 1, 0});
}

TEST_F(AnimNode, WorldTransformIsReadOnlyAndSetsAreAnnounced)
{
    std::vector<double> sixteen(16, 0.0);
    // Writing the computed world transform is refused, and reading it still yields all 16 values.
    EXPECT_NE(object_attr_setdouble_array(node, gensym("worldtransform"), 16, sixteen.data()), MAX_ERR_NONE);
    EXPECT_EQ(getArray("worldtransform").size(), 16u);
    Box listener = host.newBox("kxtest.probe");
    jit_object_attach(object_attr_getsym(node, gensym("name")), listener.object());
    // Draining the recorded lines first leaves only the notification caused by the set that
    // follows.
    lines();
    setArray("position", {1, 1, 1});
    EXPECT_EQ(lines(), std::vector<std::string>{"notify[jit_anim_node] attr_modified position"});
}

} // namespace
} // namespace kxhost::test
