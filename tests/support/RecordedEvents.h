// What boxes did, read from the events the host recorded.
#pragma once

#include "platform/max/Host.h"

#include <string>
#include <vector>

namespace kx::test {

// The texts of the error posts among the events, in order.
inline std::vector<std::string> errorPosts(const std::vector<kxhost::Event>& events)
{
    std::vector<std::string> found;
    for (const auto& e : events)
        if (e.kind == kxhost::EventKind::post && e.level == kxhost::PostLevel::error)
            found.push_back(e.text);
    return found;
}

} // namespace kx::test
