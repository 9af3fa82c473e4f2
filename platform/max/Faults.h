// Fault injection: make the Nth coming call of a named host function fail, so that tests
// reach the error paths of the code that calls the host.
#pragma once

#include <string_view>

namespace kxhost {

// Arms `call` (a C function name such as "object_register", or "method:NAME" for a method
// called by name) to fail on its nth call from now; n counts from 1.
void failCall(std::string_view call, int nth = 1);
void clearFaults();

// True when this call of `call` is the one armed to fail; counts the call otherwise.
bool injectedFailure(std::string_view call);

} // namespace kxhost
