/*
 * Numbers each recorded set and queues its arrivals and departures; when a set is taken, settles
 * the queue against it. note appends to owed_ under the number it gives. carryInto pops the owed
 * entries up to the taken set's number, applies them to present_ and passes the older ones on as
 * carried. A set numbered at or below sentTo_ goes through knownOnly instead, filtered by
 * present_.
 */
#include "tracking/SkeletonTransitions.h"

#include <utility>
#include <vector>

namespace kx::Sensor {

void SkeletonTransitions::note(trackedSkeletons_t& tracked)
{
    tracked.update = ++updates_;
    for (const auto& [id, skeleton] : tracked.skeletons)
        if (skeleton.state == SkeletonState::isNew || skeleton.state == SkeletonState::lost)
            owed_.push_back({tracked.update, {skeleton.trackerId, skeleton.playerId, skeleton.state}});
}

std::shared_ptr<trackedSkeletons_t> SkeletonTransitions::carryInto(std::shared_ptr<trackedSkeletons_t> taken)
{
    // A null payload or an unnumbered set changes neither sentTo_ nor owed_.
    if (!taken || taken->update == 0)
        return taken;
    if (taken->update <= sentTo_)
        return knownOnly(*taken);
    std::vector<transition_t> carried;
    // With owed updates 4, 4 and 5 and set 5 taken, all three update present_, but only the two
    // from set 4 are carried.
    for (; !owed_.empty() && owed_.front().update <= taken->update; owed_.pop_front()) {
        const transition_t& t = owed_.front().transition;
        if (t.state == SkeletonState::isNew)
            present_[t.trackerId] = t.playerId;
        else
            present_.erase(t.trackerId);
        // The taken set tells its own.
        if (owed_.front().update < taken->update)
            carried.push_back(t);
    }
    sentTo_ = taken->update;
    if (carried.empty())
        return taken;
    auto withCarried = std::make_shared<trackedSkeletons_t>(*taken);
    withCarried->carried = std::move(carried);
    return withCarried;
}

std::shared_ptr<trackedSkeletons_t> SkeletonTransitions::knownOnly(const trackedSkeletons_t& taken) const
{
    auto shown = std::make_shared<trackedSkeletons_t>(taken);
    shown->carried.clear();
    std::erase_if(shown->skeletons, [&](const auto& entry) {
        const auto known = present_.find(entry.first);
        return entry.second.state == SkeletonState::lost || known == present_.end() ||
               known->second != entry.second.playerId;
    });
    // The patch already heard of every survivor arriving, so each is shown as tracked.
    for (auto& [id, skeleton] : shown->skeletons)
        skeleton.state = SkeletonState::tracked;
    return shown;
}

} // namespace kx::Sensor
