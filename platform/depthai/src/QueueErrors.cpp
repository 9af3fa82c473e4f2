#include "QueueErrors.hpp"

namespace dai {

std::string closedQueueText(const std::string& stream)
{
    return "Communication exception - possible device error/misconfiguration. Original message "
           "'Couldn't read data from stream: '" +
           stream + "' (X_LINK_ERROR)'";
}

std::string unknownQueueText(const std::string& stream)
{
    return "Queue for stream name '" + stream + "' doesn't exist";
}

} // namespace dai
