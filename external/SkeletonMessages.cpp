// The skeleton messages on the message outlet: per person its arrival or loss, its body
// position and its confident joints, as plain Max messages or as OSC-style addresses.
#include "external/MaxDepthSensor.h"

#include <array>
#include <string>

namespace {

using kx::Sensor::jointCount;
using kx::Sensor::skeleton_t;

// The selectors of one message form; the OSC form builds its position and joint addresses
// per person instead of using `user` and `skel`.
struct Selectors {
    t_symbol* timestamp;
    t_symbol* newUser;
    t_symbol* calibSuccess;
    t_symbol* lostUser;
    t_symbol* user;
    t_symbol* skel;
};

struct SkeletonSymbols {
    Selectors max;
    Selectors osc;
    std::array<t_symbol*, jointCount> joints;
};

// Made once, on first use, so that no message looks a fixed name up again.
const SkeletonSymbols& skeletonSymbols()
{
    static const SkeletonSymbols symbols = [] {
        SkeletonSymbols made{};
        made.max = {gensym("timestamp"), gensym("new_user"), gensym("calib_success"),
                    gensym("lost_user"), gensym("user"),     gensym("skel")};
        made.osc = {gensym("/timestamp"), gensym("/new_user"), gensym("/calib_success"),
                    gensym("/lost_user"), nullptr,             nullptr};
        for (std::size_t j = 0; j < jointCount; ++j)
            made.joints[j] = gensym(std::string(kx::Sensor::jointNames[j]).c_str());
        return made;
    }();
    return symbols;
}

t_atom longAtom(t_atom_long value)
{
    t_atom a{};
    atom_setlong(&a, value);
    return a;
}

t_atom floatAtom(float value)
{
    t_atom a{};
    atom_setfloat(&a, static_cast<double>(value));
    return a;
}

t_atom symbolAtom(t_symbol* value)
{
    t_atom a{};
    atom_setsym(&a, value);
    return a;
}

class SkeletonSender {
public:
    SkeletonSender(void* outlet, bool maxForm, float minConfidence)
        : outlet_(outlet),
          maxForm_(maxForm),
          minConfidence_(minConfidence),
          symbols_(skeletonSymbols()),
          selectors_(maxForm ? symbols_.max : symbols_.osc)
    {
    }

    void time(std::int64_t micros) const { send(selectors_.timestamp, {longAtom(micros)}); }

    // Its arrival or departure, when it has one, then where it is while it is there.
    void person(const skeleton_t& skeleton, bool announce) const
    {
        switch (skeleton.state) {
        case kx::Sensor::SkeletonState::isNew:
            if (announce)
                transition(skeleton.playerId, skeleton.state);
            body(skeleton);
            return;
        case kx::Sensor::SkeletonState::tracked:
            body(skeleton);
            return;
        case kx::Sensor::SkeletonState::lost:
            if (announce)
                transition(skeleton.playerId, skeleton.state);
            return;
        default:
            return;
        }
    }

    void transition(t_atom_long player, std::int32_t state) const
    {
        if (state == kx::Sensor::SkeletonState::isNew) {
            send(selectors_.newUser, {longAtom(player)});
            send(selectors_.calibSuccess, {longAtom(player)});
        } else if (state == kx::Sensor::SkeletonState::lost) {
            send(selectors_.lostUser, {longAtom(player)});
        }
    }

private:
    // The position, then each joint that is at least as confident as asked; a NaN
    // confidence never is.
    void body(const skeleton_t& skeleton) const
    {
        const t_atom_long id = skeleton.playerId;
        const auto& waist = skeleton.joints[kx::Sensor::waistJoint];
        if (maxForm_)
            send(selectors_.user, {longAtom(id), floatAtom(waist.x), floatAtom(waist.y), floatAtom(waist.z)});
        else
            send(gensym(("/user/" + std::to_string(id)).c_str()),
                 {floatAtom(waist.x), floatAtom(waist.y), floatAtom(waist.z)});
        const std::string jointPrefix = "/skel/" + std::to_string(id) + "/";
        for (std::size_t j = 0; j < jointCount; ++j) {
            const auto& joint = skeleton.joints[j];
            if (!(joint.confidence >= minConfidence_))
                continue;
            if (maxForm_)
                send(selectors_.skel, {longAtom(id), symbolAtom(symbols_.joints[j]), floatAtom(joint.x),
                                       floatAtom(joint.y), floatAtom(joint.z), floatAtom(joint.confidence)});
            else
                send(gensym((jointPrefix + symbols_.joints[j]->s_name).c_str()),
                     {floatAtom(joint.x), floatAtom(joint.y), floatAtom(joint.z), floatAtom(joint.confidence)});
        }
    }

    template <std::size_t N>
    void send(t_symbol* selector, t_atom (&&atoms)[N]) const
    {
        outlet_anything(outlet_, selector, static_cast<short>(N), atoms);
    }

    void* outlet_;
    bool maxForm_;
    float minConfidence_;
    const SkeletonSymbols& symbols_;
    const Selectors& selectors_;
};

} // namespace

void MaxDepthSensor::outputSkeletons(const OutputSet& set, bool announce)
{
    // Held for the whole call, whatever becomes of the set.
    const std::shared_ptr<kx::Sensor::trackedSkeletons_t> tracked = set.payload;
    if (!tracked)
        return;
    const bool carries = announce && !tracked->carried.empty();
    if (tracked->skeletons.empty() && !carries)
        return;
    constexpr std::int32_t maxForm = 1; // the "max" entry of the @skeletonformat menu
    const SkeletonSender sender(messageOutlets[0], settings.object.skeletonFormat == maxForm, posConfidence.load());
    if (settings.object.timestamp != 0)
        sender.time(tracked->tm_us);
    if (carries)
        for (const auto& t : tracked->carried)
            sender.transition(t.playerId, t.state);
    for (const auto& [trackerId, skeleton] : tracked->skeletons)
        sender.person(skeleton, announce);
}
