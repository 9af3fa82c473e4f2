// Named choices found by the text a patch sends.
#include "utility/SymbolicVector.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// A table whose entries match when their name contains the sent text.
struct ProviderEntry {
    std::string key;
    bool enabled;
    bool matches(std::string_view text) const { return kx::utility::containsIgnoringCase(key, text); }
};

TEST(SymbolicVector, ContainmentTablesFindTheFirstOfferedCandidate)
{
    const kx::utility::symbolic_vector<ProviderEntry> providers{
        {"cpu", true}, {"cuda", false}, {"tensor", true}, {"tensor_fp16", true}, {"directml", true}};
    EXPECT_EQ(providers.at("direct", "").key, "directml");
    EXPECT_EQ(providers.at("TENSOR", "").key, "tensor");
    EXPECT_EQ(providers.at("", "").key, "cpu");
    EXPECT_THROW(providers.at("cuda", ""), std::out_of_range);
}

} // namespace
