// Failure texts of the host queues.
#pragma once

#include <string>

namespace dai {

// Any operation on a closed queue.
std::string closedQueueText(const std::string& stream);
// A stream the running graph does not have.
std::string unknownQueueText(const std::string& stream);

} // namespace dai
