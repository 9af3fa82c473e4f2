// Failure texts of the host queues, and the stop for a call the library would hang on.
#pragma once

#include <string>

namespace dai {

// What the getters of a queue throw once the link under it failed.
std::string closedQueueText(const std::string& stream);
// What the sends of an input queue throw once writing to the device failed with `cause`.
std::string failedWriteText(const std::string& cause);
// The cause when the device is gone.
std::string lostWriteText(const std::string& stream);
// A stream the running graph does not have.
std::string unknownQueueText(const std::string& stream);

// A call that the library answers by waiting for ever (a lock its caller already holds)
// stops the process with `what` on standard error, so that a test fails where the library
// would hang.
[[noreturn]] void fatalLibraryMisuse(const std::string& what);

} // namespace dai
