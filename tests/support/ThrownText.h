// The text of the exception a call throws, for tables of expected failures.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace kx::test {

// The text of the std::runtime_error the call throws; empty when it throws none.
inline std::string thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

} // namespace kx::test
