// The built-in "jit_anim_node": a pose (position, orientation, scale) under a parent pose,
// and its world transform. One mutex per node keeps every transform whole across threads.
#include "platform/max/Attributes.h"
#include "platform/max/Classes.h"
#include "platform/max/Registry.h"
#include "platform/max/Signatures.h"

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>

namespace kxhost {
namespace {

// The t_object header comes first, so the host's object pointer is cast straight to NodeObject;
// its size is what makeClass allocates.
struct NodeObject {
    t_object ob;
    t_symbol* name;
};

// Quaternions are stored x, y, z, w with w last, rotate is an angle in degrees followed by its
// axis, and worldtransform is a column-major 4 x 4 matrix. The mutex guards every field.
struct NodeState final : NativeState {
    std::mutex mutex;
    std::array<double, 3> position{0, 0, 0};
    std::array<double, 4> quat{0, 0, 0, 1};
    std::array<double, 3> scale{1, 1, 1};
    std::array<double, 4> rotate{0, 1, 0, 0};
    std::array<double, 3> rotatexyz{0, 0, 0};
    std::array<double, 3> parentpos{0, 0, 0};
    std::array<double, 4> parentquat{0, 0, 0, 1};
    std::array<double, 3> parentscale{1, 1, 1};
    std::array<double, 16> worldtransform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Set by registerAnimNodeClass; nodeNew allocates from it, so the class must be registered before
// any node is made.
ClassRecord*& nodeClass()
{
    static ClassRecord* cls = nullptr;
    return cls;
}

// Radians to degrees; the code divides by it to go back.
constexpr double degrees = 180.0 / 3.14159265358979323846;

// at returns the address of the member's first double; size is its element count (3, 4 or 16).
struct Field {
    const char* name;
    double* (*at)(NodeState&);
    long size;
};

#define KXHOST_NODE_FIELD(member) \
    Field { #member, [](NodeState& n) { return n.member.data(); }, static_cast<long>(std::tuple_size_v<decltype(NodeState::member)>) }

// Of the nine entries only worldtransform has size 16, and the setter and the registration both
// use that size to treat it as read-only.
const std::array<Field, 9>& fields()
{
    static const std::array<Field, 9> table{
        KXHOST_NODE_FIELD(position),  KXHOST_NODE_FIELD(quat),        KXHOST_NODE_FIELD(scale),
        KXHOST_NODE_FIELD(rotate),    KXHOST_NODE_FIELD(rotatexyz),   KXHOST_NODE_FIELD(parentpos),
        KXHOST_NODE_FIELD(parentquat), KXHOST_NODE_FIELD(parentscale), KXHOST_NODE_FIELD(worldtransform)};
    return table;
}
#undef KXHOST_NODE_FIELD

// Linear search by attribute name; gives null for any other attribute, such as "name".
const Field* fieldOf(void* attr)
{
    t_symbol* name = attributeName(static_cast<t_object*>(attr));
    for (const Field& field : fields())
        if (name && std::string_view(name->s_name) == field.name)
            return &field;
    return nullptr;
}

Eigen::Quaterniond quaternion(const std::array<double, 4>& q)
{
    // Eigen's constructor takes w first, hence q[3] leads. A zero quaternion is left as it is
    // rather than divided by its zero norm.
    Eigen::Quaterniond result(q[3], q[0], q[1], q[2]);
    if (result.squaredNorm() > 0)
        result.normalize();
    return result;
}

void storeQuat(NodeState& n, const Eigen::Quaterniond& q)
{
    n.quat = {q.x(), q.y(), q.z(), q.w()};
}

void storeRotate(NodeState& n, const Eigen::Quaterniond& q)
{
    const Eigen::AngleAxisd aa(q);
    n.rotate = {aa.angle() * degrees, aa.axis().x(), aa.axis().y(), aa.axis().z()};
}

// Euler angles in degrees for the rotation Ry(y) * Rz(z) * Rx(x).
void storeRotateXyz(NodeState& n, const Eigen::Quaterniond& q)
{
    // eulerAngles(1, 2, 0) returns the angles about Y, Z and X in that order, so they are
    // reordered into the x, y, z layout of rotatexyz.
    const Eigen::Vector3d e = q.toRotationMatrix().eulerAngles(1, 2, 0);
    n.rotatexyz = {e[2] * degrees, e[0] * degrees, e[1] * degrees};
}

// Keeps the three views of the orientation in step after one of them was set.
void syncOrientation(NodeState& n, std::string_view changed)
{
    // q is built from whichever view was set, then written back to the others; quat itself is
    // stored normalised, so setting 0 0 0 2 reads back 0 0 0 1.
    Eigen::Quaterniond q;
    if (changed == "quat") {
        q = quaternion(n.quat);
    } else if (changed == "rotate") {
        Eigen::Vector3d axis(n.rotate[1], n.rotate[2], n.rotate[3]);
        if (axis.squaredNorm() > 0)
            axis.normalize();
        q = Eigen::Quaterniond(Eigen::AngleAxisd(n.rotate[0] / degrees, axis));
    } else if (changed == "rotatexyz") {
        q = Eigen::AngleAxisd(n.rotatexyz[1] / degrees, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(n.rotatexyz[2] / degrees, Eigen::Vector3d::UnitZ()) *
            Eigen::AngleAxisd(n.rotatexyz[0] / degrees, Eigen::Vector3d::UnitX());
    } else {
        return;
    }
    storeQuat(n, q);
    storeRotate(n, q);
    // The Euler angles are left as the user set them rather than replaced by the triple
    // eulerAngles would return, which can differ for the same rotation.
    if (changed != "rotatexyz")
        storeRotateXyz(n, q);
}

Eigen::Affine3d pose(const std::array<double, 3>& t, const std::array<double, 4>& q, const std::array<double, 3>& s)
{
    // translate, rotate, scale compose as T * R * S, so a point is scaled first, then rotated,
    // then moved.
    Eigen::Affine3d a = Eigen::Affine3d::Identity();
    a.translate(Eigen::Vector3d(t[0], t[1], t[2]));
    a.rotate(quaternion(q));
    a.scale(Eigen::Vector3d(s[0], s[1], s[2]));
    return a;
}

t_max_err nodeSet(t_object* x, t_object* attr, long argc, t_atom* argv)
{
    auto* n = nativeOf<NodeState>(x);
    const Field* field = fieldOf(attr);
    // worldtransform is refused here as well as through its opaque flags; unknown attributes are
    // refused too.
    if (!n || !field || field->size == 16)
        return MAX_ERR_GENERIC;
    std::scoped_lock lock(n->mutex);
    double* values = field->at(*n);
    // Only min(argc, size) values are written and the rest keep theirs, so "position 5" changes x
    // alone. The world transform is not recomputed until update_node.
    for (long i = 0; i < argc && i < field->size; ++i)
        values[i] = atom_getfloat(argv + i);
    syncOrientation(*n, field->name);
    return MAX_ERR_NONE;
}

t_max_err nodeGet(t_object* x, t_object* attr, long* argc, t_atom** argv)
{
    auto* n = nativeOf<NodeState>(x);
    const Field* field = fieldOf(attr);
    // The array is sized to the field before locking; atom_alloc_array may reuse the caller's
    // array.
    if (!n || !field || atom_alloc_array(field->size, argc, argv, nullptr) != MAX_ERR_NONE)
        return MAX_ERR_GENERIC;
    std::scoped_lock lock(n->mutex);
    const double* values = field->at(*n);
    for (long i = 0; i < field->size; ++i)
        atom_setfloat(*argv + i, values[i]);
    return MAX_ERR_NONE;
}

t_max_err nodeSetName(t_object* x, t_object* /*attr*/, long argc, t_atom* argv)
{
    t_symbol* name = argc > 0 ? atom_getsym(argv) : nullptr;
    // A missing or non-symbol argument reads as the empty symbol, so both are refused along with
    // an empty name.
    if (!name || !name->s_name[0])
        return MAX_ERR_GENERIC;
    auto* node = reinterpret_cast<NodeObject*>(x);
    if (name == node->name)
        return MAX_ERR_NONE;
    // The old name is dropped before the new one is added; if the new one cannot be registered,
    // the old one is put back.
    registry().removeName(x);
    if (!registry().add(gensym("jitter"), name, x)) {
        registry().add(gensym("jitter"), node->name, x);
        return MAX_ERR_GENERIC;
    }
    node->name = name;
    return MAX_ERR_NONE;
}

// World = parent translate * rotate * scale, times local translate * rotate * scale. Of the
// type `method` itself, so that code calls what zgetfn gives it as it is.
void* nodeUpdate(void* x)
{
    auto* n = nativeOf<NodeState>(x);
    if (!n)
        return nullptr;
    std::scoped_lock lock(n->mutex);
    const Eigen::Affine3d world =
        pose(n->parentpos, n->parentquat, n->parentscale) * pose(n->position, n->quat, n->scale);
    // Eigen maps are column-major by default, so the translation ends up in
    // worldtransform[12..14].
    Eigen::Map<Eigen::Matrix4d>(n->worldtransform.data()) = world.matrix(); // column-major
    return nullptr;
}

void* nodeNew()
{
    t_object* obj = allocateObject(nodeClass());
    if (!obj)
        return nullptr;
    recordOf(obj)->native = std::make_unique<NodeState>();
    auto* node = reinterpret_cast<NodeObject*>(obj);
    // Every new node starts under a unique generated name; if it cannot be registered, the object
    // is freed and creation fails.
    node->name = symbol_unique();
    if (!registry().add(gensym("jitter"), node->name, obj)) {
        freeObject(obj);
        return nullptr;
    }
    return obj;
}

} // namespace

void registerAnimNodeClass()
{
    ClassRecord* cls = makeClass(gensym("jit_anim_node"), typed(&nodeNew), nullptr,
                                 sizeof(NodeObject), {A_CANT}, true);
    for (const Field& field : fields()) {
        // worldtransform is opaque to code and patch alike, so setAttribute refuses it before
        // nodeSet is reached.
        const bool readOnly = field.size == 16;
        addAttribute(cls, attr_offset_array_new(field.name, gensym("float64"), field.size,
                                                readOnly ? ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER : 0,
                                                as_method(&nodeGet),
                                                as_method(&nodeSet), 0, 0));
    }
    // No getter is given, so "name" is read through the default accessor at the member's offset;
    // only the setter keeps the registry in step.
    addAttribute(cls, attr_offset_new("name", gensym("symbol"), 0, nullptr, as_method(&nodeSetName),
                                      offsetof(NodeObject, name)));
    addMethod(cls, typed(&nodeUpdate), gensym("update_node"), {A_CANT});
    registerClass(gensym("jitter"), cls);
    nodeClass() = cls;
}

} // namespace kxhost
