// Checks that a call fails with one exception type and one exact text.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kx::test {

template <class Error, class F>
void expectError(F&& call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no error, expected: " << text;
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), text);
    }
}

} // namespace kx::test
