// The sensor's pose as a patch sets it: the three views of its rotation, its internal
// jit.anim.node, the transforms it publishes, a parent node it follows, and @accel from
// the accelerometer poller.
#include "HandlerHost.h"

#include "external/AnimationNode.h"
#include "external/MaxDepthSensor.h"
#include "max/Atom.h"
#include "max/Symbols.h"
#include "platform/depthai/StreamFixture.h"
#include "platform/max/Host.h"
#include "sensor/CameraSockets.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Values = std::vector<double>;
// Bound on every wait for the poller's thread, in `eventually` and in `Readings::published`, so
// that a reading that never comes fails the test instead of hanging it.
constexpr auto deadline = std::chrono::seconds(10);
// A 90 degree turn has cos(45°) = sin(45°) = sqrt(0.5) in its quaternion, so 90 degrees about X is
// {half, 0, 0, half} in x y z w order.
const double half = std::sqrt(0.5);

// Static helpers that read a box's attributes, its node's attributes and the recorder's events,
// shared by the `Pose` and `PoseOnRig` fixtures.
class PoseHost : public kx::test::HandlerHost {
public:
    // Every atom is read through atom_getfloat. When the box returns nothing the result is empty,
    // and `expectNear` then reports it as a size mismatch.
    static Values values(const kxhost::Box& box, const char* attribute)
    {
        Values result;
        if (auto got = box.get(attribute))
            for (const t_atom& a : *got)
                result.push_back(atom_getfloat(&a));
        return result;
    }

    // The vector starts as `count` zeros, so entries the node does not write stay 0.0; a short
    // read is recorded as a failure and the vector is still returned.
    static Values nodeValues(t_object* node, const char* attribute, long count)
    {
        Values result(static_cast<std::size_t>(count));
        EXPECT_EQ(object_attr_getdouble_array(node, gensym(attribute), count, result.data()), count) << attribute;
        return result;
    }

    // An ASSERT here returns only from this helper, not from the calling test. `values` is taken
    // by value so that `data()` yields the non-const pointer the setter wants.
    static void setNode(t_object* node, const char* attribute, Values values)
    {
        ASSERT_EQ(object_attr_setdouble_array(node, gensym(attribute), static_cast<long>(values.size()), values.data()),
                  MAX_ERR_NONE)
            << attribute;
    }

    // The attributes whose change the box announced, in order.
    static std::vector<std::string> announced(const kxhost::Box& box)
    {
        // Only events recorded since the last `recorder().clear()` are seen, which is why tests
        // clear the recorder just before the action they check.
        std::vector<std::string> names;
        for (const auto& e : host().recorder().events())
            if (e.kind == kxhost::EventKind::notify && e.owner == box.object() && e.message == "attr_modified")
                names.push_back(e.attribute);
        return names;
    }

    // Waits, up to the deadline, until `done` holds, asking again as the poller's thread works.
    template <class Done>
    static bool eventually(Done done)
    {
        // `done` is tested before the clock, so a condition that already holds returns true
        // without waiting; otherwise it spins with `yield` until it holds or the deadline passes.
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

// Sizes are asserted first so a mismatch returns before the loop indexes past the shorter vector;
// callers loosen the 1e-9 default where float math is involved.
void expectNear(const Values& got, const Values& expected, const std::string& what, double tolerance = 1e-9)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], tolerance) << what << " [" << i << "]";
}

// The same quaternion, either sign.
void expectSameRotation(const Eigen::Quaterniond& got, const Eigen::Quaterniond& expected, const std::string& what)
{
    // q and -q are the same rotation, and for unit quaternions |q·p| is 1 exactly when they are
    // the same rotation. This holds only for normalized inputs, so callers normalize the expected
    // value.
    EXPECT_NEAR(std::abs(got.dot(expected)), 1.0, 1e-6) << what << ": " << got.coeffs().transpose() << " vs "
                                                         << expected.coeffs().transpose();
}

// Max lists quaternions as x y z w, while this Eigen constructor takes w first. For example {0, 0,
// 1, 0} gives w = 0 and z = 1, the half turn about Z; at least four entries are required.
Eigen::Quaterniond quaternion(const Values& xyzw)
{
    return {xyzw[3], xyzw[0], xyzw[1], xyzw[2]};
}

// Converts degrees to radians. AngleAxis needs a unit axis, and every caller passes a unit axis.
Eigen::Quaterniond degreesAbout(double degrees, const Eigen::Vector3d& axis)
{
    return Eigen::Quaterniond(Eigen::AngleAxisd(degrees * std::numbers::pi / 180, axis));
}

// In x y z w order this is {0, 0, 1, 0}, which is what a fresh box's node reports. Every expected
// node or published rotation ends with it.
const Eigen::Quaterniond halfTurnZ = degreesAbout(180, Eigen::Vector3d::UnitZ());

// Lets test cases mix doubles, integers, strings and symbols in one list and hand `Box::set` the
// raw t_atom vector.
std::vector<t_atom> atomsOf(std::initializer_list<kx::max::atom> atoms)
{
    std::vector<t_atom> raw;
    for (const auto& a : atoms)
        raw.push_back(a.raw());
    return raw;
}

class Pose : public testing::Test, protected PoseHost {
protected:
    // Clearing here keeps `announced()` from seeing events left over from an earlier test.
    void SetUp() override { host().recorder().clear(); }
    void TearDown() override { host().clearFaults(); }
};

// Each row sets one rotation attribute; that one reads back as given and the other two
// follow, each announced to the box's listeners.
TEST_F(Pose, RotationViewsFollowTheOneThatWasSet)
{
    // Each case gives the expected readback of all three views. `announced` lists only the other
    // two views, in the order the box notifies them.
    struct Case {
        const char* attribute;
        const char* value;
        Values quat;
        Values rotate;
        Values rotatexyz;
        std::vector<std::string> announced;
    };
    // Eigen applies the rightmost factor first, so this is X by 10, then Z by 30, then Y by 20.
    // `rotatexyz 10 20 30` is therefore expected to compose as Y·Z·X, not X·Y·Z.
    const Eigen::Quaterniond yzx = degreesAbout(20, Eigen::Vector3d::UnitY()) *
                                   degreesAbout(30, Eigen::Vector3d::UnitZ()) *
                                   degreesAbout(10, Eigen::Vector3d::UnitX());
    const Eigen::AngleAxisd yzxAngleAxis(yzx);
    // The `rotate` view is the angle in degrees followed by the axis.
    const Values yzxRotate{yzxAngleAxis.angle() * 180 / std::numbers::pi, yzxAngleAxis.axis().x(),
                           yzxAngleAxis.axis().y(), yzxAngleAxis.axis().z()};
    // `quat 0 0 0 2` is not normalized and reads back as given, with a zero angle about 1 0 0. `0
    // 3 0 3` normalizes to {0, half, 0, half}, which is 90 degrees about Y. `rotate 90 0 0 2`
    // keeps its unnormalized axis on readback but yields the unit quat {0, 0, half, half}.
    const std::vector<Case> cases{
        {"quat", "0 0 0 2", {0, 0, 0, 2}, {0, 1, 0, 0}, {0, 0, 0}, {"rotate", "rotatexyz"}},
        {"quat", "0 3 0 3", {0, 3, 0, 3}, {90, 0, 1, 0}, {0, 90, 0}, {"rotate", "rotatexyz"}},
        {"rotatexyz", "90 0 0", {half, 0, 0, half}, {90, 1, 0, 0}, {90, 0, 0}, {"quat", "rotate"}},
        {"rotatexyz", "10 20 30", {yzx.x(), yzx.y(), yzx.z(), yzx.w()}, yzxRotate, {10, 20, 30}, {"quat", "rotate"}},
        {"rotate", "90 0 0 2", {0, 0, half, half}, {90, 0, 0, 2}, {0, 0, 90}, {"quat", "rotatexyz"}},
        {"rotate", "0 0 0 1", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {"quat", "rotatexyz"}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string("@") + c.attribute + " " + c.value;
        auto box = host().newBox("kx.oriel");
        ASSERT_TRUE(box);
        // Every case then starts from a pose different from its target, so each readback proves
        // the views were recomputed. The recorder is cleared after this set so its own
        // announcements are not counted.
        box.setText("rotatexyz", "5 6 7"); // somewhere else first
        host().recorder().clear();
        ASSERT_EQ(box.setText(c.attribute, c.value), 0) << what;
        expectNear(values(box, "quat"), c.quat, what + ": quat");
        expectNear(values(box, "rotate"), c.rotate, what + ": rotate");
        expectNear(values(box, "rotatexyz"), c.rotatexyz, what + ": rotatexyz");
        EXPECT_EQ(announced(box), c.announced) << what;
        EXPECT_TRUE(errors().empty()) << what;
        // The node turns the sensor by the orientation and then the camera's half turn.
        const Eigen::Quaterniond orientation = quaternion(c.quat).normalized();
        // Multiplying on the right applies the half turn first, in the sensor's own frame. Both
        // the internal node and the published pose must carry the same product.
        expectSameRotation(quaternion(nodeValues(sensor(box).animNode.get(), "quat", 4)), orientation * halfTurnZ,
                           what + ": node");
        expectSameRotation(sensor(box).settings.tracking.worldTransform.get().orientation.cast<double>(),
                           orientation * halfTurnZ, what + ": published");
    }
}

TEST_F(Pose, IdentityWithNoTiltIsTheHalfTurnAboutZ)
{
    auto box = host().newBox("kx.oriel");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);
    // With no attributes and no tilt, the node's quaternion is exactly the half turn, checked to
    // 1e-12.
    expectNear(nodeValues(s.animNode.get(), "quat", 4), {0, 0, 1, 0}, "node quat", 1e-12);
    const kx::Sensor::SensorPose pose = s.settings.tracking.worldTransform.get();
    expectSameRotation(pose.orientation.cast<double>(), halfTurnZ, "published orientation");
    // Millimetres from the camera become metres in the scene, turned half round Z.
    const Eigen::Matrix3f expected = Eigen::Vector3f(-0.001f, -0.001f, 0.001f).asDiagonal();
    EXPECT_TRUE(pose.pointCloud.linear().isApprox(expected, 1e-6f)) << pose.pointCloud.matrix();
    // The sensor transform equals the point cloud's while the sensor is idle.
    EXPECT_TRUE(pose.sensor.matrix().isApprox(pose.pointCloud.matrix())) << "no alignment while the sensor is idle";
}

// Mirroring X flips the transforms' handedness, never the orientation's.
TEST_F(Pose, FlipXKeepsTheOrientationAProperRotation)
{
    auto box = host().newBox("kx.oriel @rotatexyz 30 40 50 @position 1 2 3 @scale 2");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);
    const kx::Sensor::SensorPose before = s.settings.tracking.worldTransform.get();
    ASSERT_EQ(box.setText("flipx", "1"), 0);
    // -0.002 is @scale 2 times the 0.001 millimetre-to-metre factor, with x negated by flipx.
    expectNear(nodeValues(s.animNode.get(), "scale", 3), {-0.002, 0.002, 0.002}, "node scale");
    const kx::Sensor::SensorPose flipped = s.settings.tracking.worldTransform.get();
    // Before and after, the orientation must be a proper rotation: unit norm, determinant +1, and
    // orthogonal.
    for (const auto* pose : {&before, &flipped}) {
        const Eigen::Matrix3f r = pose->orientation.toRotationMatrix();
        EXPECT_NEAR(pose->orientation.norm(), 1.0f, 1e-6f);
        EXPECT_NEAR(r.determinant(), 1.0f, 1e-5f);
        EXPECT_TRUE((r.transpose() * r).isIdentity(1e-5f));
    }
    // The determinant's sign shows the handedness: only the point cloud's linear part becomes
    // mirrored.
    EXPECT_GT(before.pointCloud.linear().determinant(), 0.0f);
    EXPECT_LT(flipped.pointCloud.linear().determinant(), 0.0f);
    // Flipping leaves the translation at the @position given.
    EXPECT_TRUE(flipped.pointCloud.translation().isApprox(Eigen::Vector3f(1, 2, 3)));
    // The mirror is the first step: the other columns are untouched.
    EXPECT_TRUE(flipped.pointCloud.linear().col(0).isApprox(-before.pointCloud.linear().col(0)));
    EXPECT_TRUE(flipped.pointCloud.linear().rightCols<2>().isApprox(before.pointCloud.linear().rightCols<2>()));
    // Turning flipx off must restore the transform from before the flip.
    ASSERT_EQ(box.setText("flipx", "0"), 0);
    EXPECT_TRUE(s.settings.tracking.worldTransform.get().pointCloud.isApprox(before.pointCloud));
}

// Metres or millimetres change the scale of the point cloud's transform and nothing else.
TEST_F(Pose, DistMeterScalesOnlyThePointCloudTransform)
{
    auto box = host().newBox("kx.oriel @position 100 200 300 @rotatexyz 10 20 30 @scale 2");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);
    const kx::Sensor::SensorPose meters = s.settings.tracking.worldTransform.get();
    ASSERT_EQ(box.setText("distmeter", "0"), 0);
    const kx::Sensor::SensorPose millimetres = s.settings.tracking.worldTransform.get();
    // With distmeter 0 the point cloud stays in millimetres: with @scale 2, the metre mode's
    // diagonal magnitudes are 0.002 and the millimetre mode's are 2.
    EXPECT_TRUE(meters.pointCloud.linear().isApprox(0.001f * millimetres.pointCloud.linear(), 1e-6f));
    // @position is taken in scene units in both modes and is never multiplied by 0.001.
    EXPECT_TRUE(meters.pointCloud.translation().isApprox(Eigen::Vector3f(100, 200, 300)));
    EXPECT_TRUE(millimetres.pointCloud.translation().isApprox(meters.pointCloud.translation()));
    EXPECT_TRUE(millimetres.orientation.isApprox(meters.orientation));
    // In millimetre mode the sensor transform also equals the point cloud's.
    EXPECT_TRUE(millimetres.sensor.isApprox(millimetres.pointCloud));
    // The unit switch leaves the @scale attribute as 2 2 2 and reads back distmeter 0.
    expectNear(values(box, "scale"), {2, 2, 2}, "@scale");
    EXPECT_EQ(values(box, "distmeter"), Values{0});
    // In millimetre mode a scene unit is one millimetre; in metre mode `mmToUnits` is 0.001 and
    // `unitsToMm` is its reciprocal, 1000.
    EXPECT_EQ(s.mmToUnits, 1.0f);
    EXPECT_EQ(s.unitsToMeters, 0.001f);
    // Switching back reproduces the original metre transform.
    ASSERT_EQ(box.setText("distmeter", "1"), 0);
    EXPECT_TRUE(s.settings.tracking.worldTransform.get().pointCloud.isApprox(meters.pointCloud));
    EXPECT_EQ(s.mmToUnits, 0.001f);
    EXPECT_EQ(s.unitsToMm, 1000.0f);
}

TEST_F(Pose, ScaleTakesOneOrThreeValues)
{
    // distmeter 0 removes the 0.001 factor, so the node's scale equals @scale itself.
    auto box = host().newBox("kx.oriel @distmeter 0");
    ASSERT_TRUE(box);
    // A single value is spread to all three axes.
    ASSERT_EQ(box.setText("scale", "2"), 0);
    expectNear(values(box, "scale"), {2, 2, 2}, "one value");
    expectNear(nodeValues(sensor(box).animNode.get(), "scale", 3), {2, 2, 2}, "node");
    ASSERT_EQ(box.setText("scale", "1 2 3"), 0);
    expectNear(values(box, "scale"), {1, 2, 3}, "three values");
    // The linear part is the half turn times diag(1, 2, 3): the per-axis scale acts along the
    // camera's axes, before the half turn.
    EXPECT_TRUE(sensor(box).settings.tracking.worldTransform.get().pointCloud.linear().isApprox(
        (halfTurnZ.toRotationMatrix() * Eigen::Vector3d(1, 2, 3).asDiagonal()).cast<float>()));
}

// A parent node made by the test: the box takes its pose when it attaches and follows each
// change of it, until it lets go.
TEST_F(Pose, FollowsAParentNode)
{
    // The parent is an ordinary jit_anim_node owned by the test; the box finds it by the name read
    // back from its `name` attribute.
    kx::OwnedHostObject parent(static_cast<t_object*>(jit_object_new(gensym("jit_anim_node"))));
    ASSERT_TRUE(parent);
    const char* parentName = object_attr_getsym(parent.get(), _sym_name)->s_name;
    // The parent is posed before the box attaches, so attaching must copy its current values
    // rather than wait for a change.
    setNode(parent.get(), "position", {1, 2, 3});
    setNode(parent.get(), "rotatexyz", {0, 90, 0});
    setNode(parent.get(), "scale", {2, 2, 2});

    auto box = host().newBox("kx.oriel");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);
    ASSERT_EQ(box.setText("anim", parentName), 0);
    EXPECT_EQ(sensor(box).anim, gensym(parentName));
    // The box's own attributes now read back the parent's pose.
    expectNear(values(box, "position"), {1, 2, 3}, "position taken");
    expectNear(values(box, "rotatexyz"), {0, 90, 0}, "rotation taken");
    expectNear(values(box, "scale"), {2, 2, 2}, "scale taken");

    // Moving the parent moves the box, which announces it.
    host().recorder().clear();
    // Following is synchronous: the box's values are checked right after the parent's setter, with
    // no wait, and only `position` is announced.
    setNode(parent.get(), "position", {4, 5, 6});
    expectNear(values(box, "position"), {4, 5, 6}, "position followed");
    EXPECT_TRUE(s.settings.tracking.worldTransform.get().pointCloud.translation().isApprox(Eigen::Vector3f(4, 5, 6)));
    EXPECT_EQ(announced(box), std::vector<std::string>{"position"});
    host().recorder().clear();
    // 90 degrees about Z. After this change from the parent, the box announces all three rotation
    // views, in the order rotate, rotatexyz, quat.
    setNode(parent.get(), "quat", {0, 0, half, half});
    expectNear(values(box, "quat"), {0, 0, half, half}, "quat followed");
    expectNear(values(box, "rotatexyz"), {0, 0, 90}, "rotatexyz with it");
    EXPECT_EQ(announced(box), (std::vector<std::string>{"rotate", "rotatexyz", "quat"}));
    // The parent's own parentpos reaches the box's node as parentpos, so the published translation
    // becomes 10 + 4 = 14 on x.
    setNode(parent.get(), "parentpos", {10, 0, 0});
    expectNear(nodeValues(s.animNode.get(), "parentpos", 3), {10, 0, 0}, "parent's own parent");
    EXPECT_TRUE(s.settings.tracking.worldTransform.get().pointCloud.translation().isApprox(Eigen::Vector3f(14, 5, 6)));
    EXPECT_TRUE(errors().empty());

    // Letting go resets what came from above and stops following.
    ASSERT_EQ(box.set("anim", atomsOf({kx::max::symbols::empty})), 0);
    // The empty symbol detaches the box.
    EXPECT_EQ(s.anim, kx::max::symbols::empty);
    // The values inherited from above return to identity: zero offset, unit quaternion and unit
    // scale.
    expectNear(nodeValues(s.animNode.get(), "parentpos", 3), {0, 0, 0}, "parentpos reset");
    expectNear(nodeValues(s.animNode.get(), "parentquat", 4), {0, 0, 0, 1}, "parentquat reset");
    expectNear(nodeValues(s.animNode.get(), "parentscale", 3), {1, 1, 1}, "parentscale reset");
    // The box keeps the last position it followed; only the inherited offset of 10 is dropped, so
    // x goes from 14 back to 4.
    EXPECT_TRUE(s.settings.tracking.worldTransform.get().pointCloud.translation().isApprox(Eigen::Vector3f(4, 5, 6)));
    setNode(parent.get(), "position", {7, 8, 9});
    // The parent moved to 7 8 9, but the detached box stays at 4 5 6.
    expectNear(values(box, "position"), {4, 5, 6}, "no longer followed");
}

TEST_F(Pose, AParentThatIsNotThereLeavesTheBoxDetached)
{
    kx::OwnedHostObject parent(static_cast<t_object*>(jit_object_new(gensym("jit_anim_node"))));
    auto box = host().newBox("kx.oriel");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);
    // The box first attaches to a real parent, so the next line tests replacing a parent, not just
    // a failed first attach.
    ASSERT_EQ(box.setText("anim", object_attr_getsym(parent.get(), _sym_name)->s_name), 0);
    // An unknown name returns -2 and drops the previous parent instead of keeping it.
    EXPECT_EQ(box.setText("anim", "nosuchnode"), -2);
    EXPECT_EQ(s.anim, kx::max::symbols::empty) << "the old parent was let go";
    // Without @verbose, a missing parent reports no error.
    EXPECT_TRUE(errors().empty());
    // Freeing a parent is the matrix operator's business; the box stays as it was.
    parent.reset();
    EXPECT_EQ(s.anim, kx::max::symbols::empty);
}

// With @verbose on the refusal names the node the patch asked for, as it repeats any text of
// the patch: escaped, on the line of its warning.
TEST_F(Pose, AParentThatIsNotThereIsNamedOnTheWarningsLine)
{
    // Each pair is the name asked for and the text the warning must show. The second name carries
    // a newline and other bytes, and the expected text is their escaped form on one line.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"nosuchnode", "nosuchnode"},
        {"k\nforged\xc2\x85\x9b", "k\\nforged\\u0085\\x9B"},
    };
    for (const auto& [name, shown] : cases) {
        // Each case uses a fresh box; @verbose 1 is what makes the refusal produce a warning.
        auto box = host().newBox("kx.oriel @verbose 1");
        ASSERT_TRUE(box);
        host().recorder().clear();
        // The name is passed as a single symbol atom, so its bytes reach the box as one name.
        EXPECT_EQ(box.set("anim", atomsOf({name.c_str()})), -2) << shown;
        // Exactly one warning is expected, ending in a newline.
        EXPECT_EQ(warnings(), std::vector<std::string>{"anim: No jit.anim.node named " + shown + "\n"});
        EXPECT_EQ(sensor(box).anim, kx::max::symbols::empty) << shown;
    }
}

TEST_F(Pose, NotifiesKnownAttributesOnly)
{
    auto box = host().newBox("kx.oriel");
    ASSERT_TRUE(box);
    host().recorder().clear();
    // An unknown attribute returns -2 and sends no notification; a known one returns 0 and is
    // announced exactly once.
    EXPECT_EQ(sensor(box).notifyAttributeChanged(gensym("nosuchattribute")), -2);
    EXPECT_TRUE(announced(box).empty());
    EXPECT_EQ(sensor(box).notifyAttributeChanged(gensym("rotate")), 0);
    EXPECT_EQ(announced(box), std::vector<std::string>{"rotate"});
}

// Everything the pose is: the attributes, the node and the published transforms.
struct PoseState {
    // Box attribute values, in the order `stateOf` reads them.
    std::vector<Values> attributes;
    // Node attribute values, in the order `stateOf` reads them.
    std::vector<Values> node;
    kx::Sensor::SensorPose published;
};

// The snapshot reads seven box attributes and six node attributes, each node attribute with its
// element count, in fixed orders, because `expectUnchanged` compares the vectors index by index.
PoseState stateOf(const kxhost::Box& box)
{
    PoseState state;
    for (const char* name : {"position", "quat", "rotate", "rotatexyz", "scale", "distmeter", "anim"})
        state.attributes.push_back(PoseHost::values(box, name));
    t_object* node = PoseHost::sensor(box).animNode.get();
    for (const auto& [name, count] : std::vector<std::pair<const char*, long>>{
             {"position", 3}, {"quat", 4}, {"scale", 3}, {"parentpos", 3}, {"parentquat", 4}, {"parentscale", 3}})
        state.node.push_back(PoseHost::nodeValues(node, name, count));
    state.published = PoseHost::sensor(box).settings.tracking.worldTransform.get();
    return state;
}

// Comparison is exact rather than approximate: a refused value must leave every stored number bit
// for bit as it was.
void expectUnchanged(const PoseState& before, const PoseState& after, const std::string& what)
{
    EXPECT_EQ(after.attributes, before.attributes) << what;
    EXPECT_EQ(after.node, before.node) << what;
    EXPECT_EQ(after.published.pointCloud.matrix(), before.published.pointCloud.matrix()) << what;
    EXPECT_EQ(after.published.sensor.matrix(), before.published.sensor.matrix()) << what;
    EXPECT_EQ(after.published.orientation.coeffs(), before.published.orientation.coeffs()) << what;
}

// Wrong counts are refused, values that are no numbers or no rotation are refused with a
// message; either way nothing changes.
TEST_F(Pose, BadValuesChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* attribute;
        std::vector<t_atom> atoms;
        std::string error; // empty: refused without a message
    };
    // Wrong counts are refused silently. Non-numbers, NaN, a zero-length quaternion, a zero-length
    // axis, and an integer given for @anim each produce exactly one message.
    const std::vector<Case> cases{
        {"position", atomsOf({1.0, 2.0}), ""},
        {"position", atomsOf({1.0, 2.0, 3.0, 4.0}), ""},
        {"position", atomsOf({1.0, "two", 3.0}), "Invalid @position: not a number"},
        {"position", atomsOf({1.0, nan, 3.0}), "Invalid @position: not a number"},
        {"quat", atomsOf({0.0, 0.0, 1.0}), ""},
        {"quat", atomsOf({0.0, 0.0, 0.0, 0.0}), "Invalid @quat: the quaternion has no length"},
        {"quat", atomsOf({nan, 0.0, 0.0, 1.0}), "Invalid @quat: not a number"},
        {"rotate", atomsOf({90.0, 0.0, 0.0}), ""},
        {"rotate", atomsOf({90.0, 0.0, 0.0, 0.0}), "Invalid @rotate: the axis has no length"},
        {"rotate", atomsOf({"ninety", 0.0, 0.0, 1.0}), "Invalid @rotate: not a number"},
        {"rotatexyz", atomsOf({1.0, 2.0}), ""},
        {"rotatexyz", atomsOf({1.0, 2.0, nan}), "Invalid @rotatexyz: not a number"},
        {"scale", atomsOf({1.0, 2.0}), ""},
        {"scale", atomsOf({1.0, 2.0, 3.0, 4.0}), ""},
        {"scale", atomsOf({nan}), "Invalid @scale: not a number"},
        {"anim", atomsOf({5}), "Invalid @anim: not a name"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string("@") + c.attribute + " (" + std::to_string(c.atoms.size()) + " atoms)";
        // Each case starts from a fresh, non-trivial pose, so a refusal that reset to defaults
        // would show as a change.
        auto box = host().newBox("kx.oriel @position 1 2 3 @rotatexyz 10 20 30 @scale 2");
        ASSERT_TRUE(box);
        const PoseState before = stateOf(box);
        host().recorder().clear();
        // Every refusal here returns -1, distinct from the -2 returned for a parent that is not
        // there.
        EXPECT_EQ(box.set(c.attribute, c.atoms), -1) << what;
        if (c.error.empty())
            EXPECT_TRUE(errors().empty()) << what;
        else
            EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << what;
        // A refused value is never announced.
        EXPECT_TRUE(announced(box).empty()) << what;
        expectUnchanged(before, stateOf(box), what);
    }
}

TEST_F(Pose, TheSensorCanNotFollowItsOwnNode)
{
    auto box = host().newBox("kx.oriel");
    ASSERT_TRUE(box);
    const PoseState before = stateOf(box);
    // This is the name of the box's own internal node; following it would make the node its own
    // parent, so the request is refused with -1 and an error, and the state is unchanged.
    const char* own = object_attr_getsym(sensor(box).animNode.get(), _sym_name)->s_name;
    EXPECT_EQ(box.setText("anim", own), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Invalid @anim: the sensor can not follow its own node"});
    expectUnchanged(before, stateOf(box), "own node");
}

// Huge numbers are taken at the float range's edge; the published pose stays finite.
TEST_F(Pose, HugeValuesKeepThePoseFinite)
{
    // Cases include values beyond float range, infinity, the int64 maximum, a quaternion and an
    // axis with enormous components, and enormous Euler angles. Each must be accepted, not
    // refused.
    const std::vector<std::pair<const char*, std::vector<t_atom>>> cases{
        {"position", atomsOf({1e300, -1e300, 5.0})},
        {"position", atomsOf({std::numeric_limits<double>::infinity(), 0.0, 0.0})},
        {"scale", atomsOf({1e300})},
        {"scale", atomsOf({std::numeric_limits<std::int64_t>::max()})},
        {"quat", atomsOf({1e300, 0.0, 0.0, 1e300})},
        {"rotate", atomsOf({1e300, 1e300, 0.0, 0.0})},
        {"rotatexyz", atomsOf({1e300, -1e300, 1e30})},
    };
    // One box serves all cases, so each clamp builds on the state the previous case left; @scale
    // 1e30 already starts near the float range's edge.
    auto box = host().newBox("kx.oriel @position 1 2 3 @scale 1e30");
    ASSERT_TRUE(box);
    for (const auto& [attribute, atoms] : cases) {
        // Huge values return 0, unlike NaN, which is refused.
        ASSERT_EQ(box.set(attribute, atoms), 0) << attribute;
        // After every set, every attribute value read back is finite and no larger in magnitude
        // than FLT_MAX.
        for (const Values& v : stateOf(box).attributes)
            for (double x : v)
                EXPECT_TRUE(std::isfinite(x) && std::abs(x) <= FLT_MAX) << attribute;
        const kx::Sensor::SensorPose pose = sensor(box).settings.tracking.worldTransform.get();
        EXPECT_TRUE(pose.pointCloud.matrix().allFinite()) << attribute << "\n" << pose.pointCloud.matrix();
        EXPECT_TRUE(pose.sensor.matrix().allFinite()) << attribute;
        EXPECT_TRUE(pose.orientation.coeffs().allFinite()) << attribute;
        // The orientation also stays normalized.
        EXPECT_NEAR(pose.orientation.norm(), 1.0f, 1e-5f) << attribute;
    }
    // Position was last set to infinity, and it reads back as FLT_MAX, clamped like a huge finite
    // value.
    EXPECT_EQ(values(box, "position")[0], static_cast<double>(FLT_MAX));
    EXPECT_TRUE(errors().empty());
}

// A read of the test's own stands for the device; each read after the first means the
// cycle before it was published.
class Readings {
public:
    // The vector returned by every read.
    explicit Readings(Eigen::Vector3d g) : g_(g) {}
    // The callable captures `this`, so the Readings must outlive the poller; each test stops the
    // poller before its Readings leaves scope. Each call counts, wakes waiters, and returns the
    // vector, never nullopt.
    kx::Sensor::AccelerometerPoller::Read read()
    {
        return [this] {
            std::scoped_lock lock(mutex_);
            ++reads_;
            changed_.notify_all();
            return std::optional<Eigen::Vector3d>(g_);
        };
    }
    // Until a whole cycle has run with the current vector.
    bool published()
    {
        std::unique_lock lock(mutex_);
        // Two reads are needed because the second starts only after the first cycle was published.
        // This returns false at the deadline; the count is never reset, so each case builds a new
        // Readings.
        return changed_.wait_for(lock, deadline, [&] { return reads_ >= 2; });
    }

private:
    // Guards `reads_` and pairs with `changed_` so a waiter cannot miss a read.
    std::mutex mutex_;
    std::condition_variable changed_;
    Eigen::Vector3d g_;
    int reads_ = 0;
};

TEST_F(Pose, AccelShowsThePollersGravityUntilItStops)
{
    auto box = host().newBox("kx.oriel");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);
    // Before the poller starts, and after it stops, @accel shows the idle vector 0 -1 0.
    expectNear(values(box, "accel"), {0, -1, 0}, "idle");
    host().recorder().clear();
    Readings readings({0, 0, 1});
    s.startAccelerometer(readings.read());
    ASSERT_TRUE(readings.published());
    expectNear(values(box, "accel"), {0, 0, 1}, "running");
    // Other attributes may be announced after accel, so only the first name is checked.
    const auto told = announced(box);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "accel");
    // Without @rotatemethod gravity the tilt stays out of the pose.
    expectNear(nodeValues(s.animNode.get(), "quat", 4), {0, 0, 1, 0}, "untilted", 1e-12);
    // Stopping restores the idle value at once, with no wait.
    s.stopAccelerometer();
    expectNear(values(box, "accel"), {0, -1, 0}, "stopped");
    // @accel is read-only: setting it returns -1.
    EXPECT_EQ(box.setText("accel", "1 2 3"), -1) << "read-only";
}

// With @rotatemethod gravity each reading tilts the pose: the node turns by the
// orientation, the tilt and the camera's half turn.
TEST_F(Pose, GravityTiltsThePose)
{
    struct Case {
        Eigen::Vector3d gravity;
        bool flip;
        Eigen::Quaterniond tilt;
    };
    // Down as 0 -1 0 is the untilted case. 0 0 1 tilts 90 degrees about X, and 1 0 0 tilts 90
    // degrees about -Z, which becomes +Z when flipx mirrors x.
    const std::vector<Case> cases{
        {{0, -1, 0}, false, Eigen::Quaterniond::Identity()},
        {{0, 0, 1}, false, degreesAbout(90, Eigen::Vector3d::UnitX())},
        {{1, 0, 0}, false, degreesAbout(90, -Eigen::Vector3d::UnitZ())},
        {{1, 0, 0}, true, degreesAbout(90, Eigen::Vector3d::UnitZ())},
    };
    // Every case shares this box and its 30 degree turn about Y.
    auto box = host().newBox("kx.oriel @rotatemethod gravity @rotatexyz 0 30 0");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);
    const Eigen::Quaterniond orientation = degreesAbout(30, Eigen::Vector3d::UnitY());
    for (const auto& c : cases) {
        std::ostringstream what;
        what << "g " << c.gravity.transpose() << (c.flip ? " flipped" : "");
        // The flip is set before the poller starts, so each reading composes with the current
        // flip.
        ASSERT_EQ(box.setText("flipx", c.flip ? "1" : "0"), 0);
        Readings readings(c.gravity);
        s.startAccelerometer(readings.read());
        ASSERT_TRUE(readings.published()) << what.str();
        // The expected order is the attribute orientation, then the tilt, then the camera's half
        // turn, with the rightmost applied first.
        expectSameRotation(quaternion(nodeValues(s.animNode.get(), "quat", 4)), orientation * c.tilt * halfTurnZ,
                           what.str());
        // The poller is stopped inside the loop, before this case's Readings goes out of scope.
        s.stopAccelerometer();
    }
}

// The device's own reading, from a simulated camera turned on its rig; the box is given the
// camera's inertial stream and calibration as the start-up would give them.
class PoseOnRig : public kx::test::SimRegistry, protected PoseHost {};

TEST_F(PoseOnRig, ARigPoseShowsInAccel)
{
    host();
    // A simulated device in real-time mode.
    auto handle = addDevice([](daisim::DeviceSpec& s) { s.mode = daisim::Mode::RealTime; });
    kx::test::StreamGraph graph;
    // Only the inertial stream is built; colour and depth are off.
    graph.color = graph.depth = false;
    graph.imu = true;
    dai::Device device(graph.build(), info(handle.mxid()));
    auto box = host().newBox("kx.oriel");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);
    // Alignment is off; the calibration and camera sockets come from the simulated device.
    kx::Sensor::readCalibration(s.oak.calibration, device.readCalibration(), kx::Sensor::AlignData::off,
                                kx::Sensor::findCameraSockets(device.getConnectedCameraFeatures()), {640, 400},
                                {1280, 720});
    // Holds up to 8 messages and does not block.
    s.oak.imuQueue = device.getOutputQueue("imu", 8, false);
    // No read is given here, so the poller works from the device's inertial queue set up above.
    s.startAccelerometer();

    // Pitched up by 30 degrees, down is partly behind the camera.
    handle.setRigPose({0, 30, 0, {0, 0, 0}});
    // cos 30° ≈ 0.866 and sin 30° = 0.5, so the expected vector is about {0, -0.866, -0.5}.
    const Values pitched{0, -std::cos(std::numbers::pi / 6), -std::sin(std::numbers::pi / 6)};
    // The poller updates @accel on its own thread, so the test polls; the size is checked first so
    // the indexing is in range, and each component is allowed 1e-4.
    const bool shown = eventually([&] {
        const Values accel = values(box, "accel");
        return accel.size() == 3 && std::abs(accel[0] - pitched[0]) < 1e-4 && std::abs(accel[1] - pitched[1]) < 1e-4 &&
               std::abs(accel[2] - pitched[2]) < 1e-4;
    });
    EXPECT_TRUE(shown) << "accel " << ::testing::PrintToString(values(box, "accel"));
    s.stopAccelerometer();
    // The queue is released after the poller stops, and @accel falls back to its idle value.
    s.oak.imuQueue.reset();
    expectNear(values(box, "accel"), {0, -1, 0}, "stopped");
}

} // namespace
