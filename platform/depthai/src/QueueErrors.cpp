/*
 * Builds the failure texts that the host queues report, wrapping link failures in one fixed
 * communication-exception sentence. It also stops the process, with a message on standard error,
 * for calls that would otherwise wait for ever.
 */
#include "QueueErrors.hpp"

#include <cstdio>
#include <cstdlib>

namespace dai {

namespace {

std::string communicationText(const std::string& cause)
{
    // The cause is quoted inside the fixed sentence, so closedQueueText and failedWriteText share
    // one shape.
    return "Communication exception - possible device error/misconfiguration. Original message '" + cause + "'";
}

} // namespace

std::string closedQueueText(const std::string& stream)
{
    return communicationText("Couldn't read data from stream: '" + stream + "' (X_LINK_ERROR)");
}

std::string failedWriteText(const std::string& cause)
{
    return communicationText(cause);
}

std::string lostWriteText(const std::string& stream)
{
    // Returned bare, without the communication wrapper that closedQueueText adds.
    return "Couldn't write data to stream: '" + stream + "' (X_LINK_ERROR)";
}

std::string unknownQueueText(const std::string& stream)
{
    return "Queue for stream name '" + stream + "' doesn't exist";
}

void fatalLibraryMisuse(const std::string& what)
{
    std::fprintf(stderr, "depthai: %s\n", what.c_str());
    // Flushed first because std::abort is not required to flush stdio streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace dai
