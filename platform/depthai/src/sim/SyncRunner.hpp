// The Sync node: keeps the newest unmatched message of each input. When every input holds
// one and their device times lie within the threshold, it sends them as one MessageGroup
// stamped with the earliest member's times, and starts over; otherwise it drops the
// oldest and waits for the next.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "NodeContext.hpp"
#include "NodeRunner.hpp"
#include "depthai/pipeline/datatype/Buffer.hpp"
#include "depthai/pipeline/node/Sync.hpp"

namespace daisim {

class SyncRunner : public NodeRunner {
public:
    // `inputs`: the names of the inputs something is linked to.
    SyncRunner(const dai::node::Sync& node, std::set<std::string> inputs, const NodeContext& context);
    void tick(const Tick&, const Send&) override {}
    void receive(const std::string& input, const std::shared_ptr<dai::ADatatype>& message, const Tick& tick,
                 const Send& send) override;

private:
    const std::set<std::string> inputs_;
    const std::chrono::nanoseconds threshold_;
    std::map<std::string, std::shared_ptr<dai::Buffer>> held_;
    std::int64_t sequence_ = 0;
};

} // namespace daisim
