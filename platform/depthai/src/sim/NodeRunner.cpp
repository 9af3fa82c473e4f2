/*
 * The default receive and control throw, naming the input, so a node that takes neither fails on
 * any message or control sent to it.
 */
#include "NodeRunner.hpp"

#include <stdexcept>

namespace daisim {

void NodeRunner::receive(const std::string& input, const std::shared_ptr<dai::ADatatype>&, const Tick&, const Send&)
{
    throw std::logic_error("Simulated node takes no messages on input '" + input + "'");
}

void NodeRunner::control(const std::string& input, const dai::ADatatype&)
{
    throw std::logic_error("Simulated node takes no controls on input '" + input + "'");
}

} // namespace daisim
