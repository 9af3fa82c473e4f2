// The pose attributes: position, the three views of the rotation, scale, units, and the
// parent jit.anim.node whose changes this object follows.
#include "external/AttributeValues.h"
#include "external/ExternalSymbols.h"
#include "external/MaxDepthSensor.h"
#include "external/PoseRotations.h"
#include "max/Symbols.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <stdexcept>
#include <string_view>

using kx::max::Atoms;

namespace {

// Looked up once at load. Max interns symbols, so these are compared by pointer against incoming
// attribute names.
t_symbol* const quatName = gensym("quat");
t_symbol* const rotateName = gensym("rotate");
t_symbol* const rotateXyzName = gensym("rotatexyz");

// The parent's attributes that flow into this object's own of the same name.
bool followed(t_symbol* name)
{
    static const std::array<t_symbol*, 8> names{
        _sym_position, _sym_scale, quatName, rotateName, rotateXyzName,
        kx::symbols::parentpos, kx::symbols::parentscale, kx::symbols::parentquat};
    // A linear search over eight interned symbols, where pointer equality is enough.
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A pose value: a number, NaN refused, clamped to the float range the pose is published in
// (so no product of two of them overflows a double).
double poseValue(const kx::max::atom& a, std::string_view attribute)
{
    return kx::attributes::clampTo<double>(kx::attributes::numberOf(a, attribute), -FLT_MAX, FLT_MAX);
}

// The first N atoms as pose values.
template <std::size_t N>
std::array<double, N> poseValues(Atoms args, std::string_view attribute)
{
    // Only the first N atoms are read. Callers check the count first, so args holds at least N.
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i)
        values[i] = poseValue(args[i], attribute);
    return values;
}

// Frees the atom array the host allocates in object_attr_getvalueof, using the host's own
// allocator.
struct HostAtomsFree {
    void operator()(t_atom* atoms) const noexcept { sysmem_freeptr(atoms); }
};

} // namespace

// Refuses any count but three before taking a lock. The node is set first and settings change only
// after the node accepts the value, so a failed set leaves the stored position as it was.
t_max_err MaxDepthSensor::setPosition(Atoms args)
{
    if (args.size() != 3)
        return refuse("position", "Takes 3 numbers");
    std::array<double, 3> position = poseValues<3>(args, "position");
    // The object lock comes before the pose mutex, the same order updateTransform uses.
    const auto held = kx::sharedUnlessHeld(lock);
    std::scoped_lock pose(poseMutex);
    if (object_attr_setdouble_array(animNode.get(), _sym_position, 3, position.data()) != MAX_ERR_NONE)
        throw std::runtime_error("Error setting internal jit.anim.node value");
    settings.object.position = position;
    composePose();
    return 0;
}

// A zero axis throws inside orientationFromAngleAxis, before any setting is stored.
t_max_err MaxDepthSensor::setRotate(Atoms args)
{
    if (args.size() != 4)
        return refuse("rotate", "Takes 4 numbers");
    const std::array<double, 4> rotate = poseValues<4>(args, "rotate");
    const kx::Orientation o = kx::orientationFromAngleAxis(rotate);
    settings.object.rotate = rotate;
    storeRotation(o, rotateName);
    return 0;
}

// A zero quaternion throws before anything is stored. The stored quat keeps the values as given,
// not normalised.
t_max_err MaxDepthSensor::setQuat(Atoms args)
{
    if (args.size() != 4)
        return refuse("quat", "Takes 4 numbers");
    const std::array<double, 4> quat = poseValues<4>(args, "quat");
    const kx::Orientation o = kx::orientationFromQuaternion(quat);
    settings.object.quat = quat;
    storeRotation(o, quatName);
    return 0;
}

// Euler angles never throw for length: every triple names a rotation.
t_max_err MaxDepthSensor::setRotateXyz(Atoms args)
{
    if (args.size() != 3)
        return refuse("rotatexyz", "Takes 3 numbers");
    const std::array<double, 3> angles = poseValues<3>(args, "rotatexyz");
    const kx::Orientation o = kx::orientationFromEuler(angles);
    settings.object.rotateXyz = angles;
    storeRotation(o, rotateXyzName);
    return 0;
}

void MaxDepthSensor::storeRotation(const std::array<double, 4>& o, t_symbol* set)
{
    // The attribute that was set keeps the values given; the other two views follow. Only
    // the orientation is read by the poller's thread.
    if (set != quatName)
        settings.object.quat = o;
    if (set != rotateName)
        settings.object.rotate = kx::angleAxisOf(o);
    if (set != rotateXyzName)
        settings.object.rotateXyz = kx::eulerOf(o);
    {
        // Only this write needs the pose mutex, because composePose reads orientation while
        // holding it.
        std::scoped_lock lock(poseMutex);
        orientation = o;
    }
    // The view that was set is left out; the other two are announced, so the patch sees them
    // change.
    for (t_symbol* view : {quatName, rotateName, rotateXyzName})
        if (view != set)
            notifyAttributeChanged(view);
    // The pose mutex scope above has already ended, and updateTransform takes the object lock and
    // then that mutex itself.
    updateTransform();
}

// One number scales all three axes alike, so 2 gives (2, 2, 2).
t_max_err MaxDepthSensor::setScale(Atoms args)
{
    std::array<double, 3> scale{};
    if (args.size() == 1)
        scale.fill(poseValues<1>(args, "scale")[0]);
    else if (args.size() == 3)
        scale = poseValues<3>(args, "scale");
    else
        return refuse("scale", "Takes 1 or 3 numbers");
    const auto held = kx::sharedUnlessHeld(lock);
    std::scoped_lock pose(poseMutex);
    settings.object.scale = scale;
    composePose();
    return 0;
}

// Needs at least count numbers and ignores any extras. values has room for four, so a parent
// quaternion fits, while a position or scale leaves the fourth at zero. If the node refuses, -2 is
// returned without composing the pose.
t_max_err MaxDepthSensor::setParent(Atoms args, t_symbol* attribute, std::size_t count)
{
    if (args.size() < count)
        return refuse(attribute->s_name, fmt::format("Takes {} numbers", count));
    std::array<double, 4> values{};
    for (std::size_t i = 0; i < count && i < values.size(); ++i)
        values[i] = poseValue(args[i], attribute->s_name);
    const auto held = kx::sharedUnlessHeld(lock);
    std::scoped_lock pose(poseMutex);
    if (object_attr_setdouble_array(animNode.get(), attribute, static_cast<long>(count), values.data()) != MAX_ERR_NONE)
        return -2;
    composePose();
    return 0;
}

t_max_err MaxDepthSensor::setParentPos(Atoms args)
{
    return setParent(args, kx::symbols::parentpos, 3);
}

t_max_err MaxDepthSensor::setParentQuat(Atoms args)
{
    return setParent(args, kx::symbols::parentquat, 4);
}

t_max_err MaxDepthSensor::setParentScale(Atoms args)
{
    return setParent(args, kx::symbols::parentscale, 3);
}

t_max_err MaxDepthSensor::setDistMeter(Atoms args)
{
    const bool meters = kx::attributes::integerOf(args[0], "distmeter") != 0;
    // Setting the unit it already has does nothing, so the pipeline is not refreshed needlessly.
    if (meters == (distMeter != 0))
        return 0;
    {
        const auto held = kx::sharedUnlessHeld(lock);
        std::scoped_lock poseLock(poseMutex);
        // With meters on, mmToUnits is 0.001, unitsToMm is 1000 and unitsToMeters is 1. With
        // meters off, they are 1, 1 and 0.001.
        distMeter = meters ? 1 : 0;
        mmToUnits = meters ? 0.001f : 1.0f;
        unitsToMm = meters ? 1000.0f : 1.0f;
        unitsToMeters = meters ? 1.0f : 0.001f;
        composePose();
    }
    // The depth scale, after both locks are let go: the pipeline's refresh takes the object
    // lock itself.
    refreshPipeline();
    return 0;
}

// Throws for an atom that is not a symbol, or for the box's own node name. Any previous parent is
// detached first, and the node's parent pose is reset to identity.
t_max_err MaxDepthSensor::setAnim(Atoms args)
{
    if (args[0].type() != A_SYM)
        throw std::invalid_argument("Invalid @anim: not a name");
    t_symbol* parentName = atom_getsym(&args[0].raw());
    if (parentName != nullptr && parentName == object_attr_getsym(animNode.get(), _sym_name))
        throw std::invalid_argument("Invalid @anim: the sensor can not follow its own node");

    if (anim != kx::max::symbols::empty) {
        jit_object_detach(anim, boxObject());
        anim = kx::max::symbols::empty;
        std::array<double, 4> position{0.0, 0.0, 0.0, 0.0};
        std::array<double, 4> quat{0.0, 0.0, 0.0, 1.0};
        std::array<double, 4> scale{1.0, 1.0, 1.0, 0.0};
        std::scoped_lock lock(poseMutex);
        t_object* node = animNode.get();
        // Each reset only after the one before it was taken.
        if (object_attr_setdouble_array(node, kx::symbols::parentpos, 3, position.data()) == MAX_ERR_NONE &&
            object_attr_setdouble_array(node, kx::symbols::parentquat, 4, quat.data()) == MAX_ERR_NONE)
            object_attr_setdouble_array(node, kx::symbols::parentscale, 3, scale.data());
    }

    t_max_err result = 0;
    // An empty name only detaches, and the pose is recomposed below.
    if (parentName != nullptr && parentName != kx::max::symbols::empty) {
        auto* parent = static_cast<t_object*>(jit_object_attach(parentName, boxObject()));
        if (parent == nullptr) {
            refuse("anim", fmt::format("No jit.anim.node named {}", kx::utility::echoed(parentName->s_name)));
            // The old parent is already detached, so after this refusal anim stays empty.
            result = -2;
        } else {
            anim = parentName;
            // The parent is updated first, so the values copied below are current.
            if (method update = zgetfn(parent, kx::symbols::update_node))
                update(parent);
            // Through this object's own setters, as a patch would set them.
            const std::array<std::pair<t_symbol*, long>, 3> copied{
                {{_sym_position, 3}, {quatName, 4}, {_sym_scale, 3}}};
            for (const auto& [attribute, count] : copied) {
                std::array<double, 4> values{};
                // Copied only when the parent returns exactly count values.
                if (object_attr_getdouble_array(parent, attribute, count, values.data()) == count)
                    object_attr_setdouble_array(jitObject(), attribute, count, values.data());
            }
        }
    }
    updateTransform();
    return result;
}

// Anything other than an attribute change from the followed parent goes to the matrix-operator
// handler. For a followed attribute, the parent's current value is read, set on this object
// through its own setters, and then announced on the box.
t_max_err MaxDepthSensor::notify(t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    if (anim == kx::max::symbols::empty || s != anim || msg != _sym_attr_modified)
        return static_cast<t_max_err>(max_jit_mop_notify(boxObject(), s, msg));
    auto* name = data != nullptr ? static_cast<t_symbol*>(object_method(data, _sym_getname)) : nullptr;
    if (name == nullptr || !followed(name))
        return 0;
    long argc = 0;
    t_atom* argv = nullptr;
    const t_max_err got = object_attr_getvalueof(sender, name, &argc, &argv);
    // Owns argv from here, so it is freed on every return. unique_ptr skips the deleter when argv
    // stays null.
    const std::unique_ptr<t_atom, HostAtomsFree> owned(argv);
    if (got != MAX_ERR_NONE || argc < 1)
        return 0;
    object_attr_setvalueof(jitObject(), name, argc, argv);
    notifyAttributeChanged(name);
    return 0;
}

// Finds the box's attribute object and sends attr_modified for it. Returns -2 when the box has no
// such attribute.
t_max_err MaxDepthSensor::notifyAttributeChanged(t_symbol* attribute)
{
    void* attr = object_attr_get(boxObject(), attribute);
    if (attr == nullptr)
        return -2;
    return object_notify(boxObject(), _sym_attr_modified, attr);
}
