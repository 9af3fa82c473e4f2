// What @skelcompute and @mlcompute choose from a provider list like the ones discovery makes.
#include "external/InferenceSelection.h"
#include "max/Symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kx::max::atom;

// The list is built once in a function-local static, so every call returns the same object at the
// same address, which ChoicesViewTheList relies on. The cuda provider is disabled, so it is
// refused even though it has a device.
const kx::InferenceProviders& providers()
{
    static const kx::InferenceProviders list{
        {"cpu", "CPU only", 0, true, {{"Intel(R) Core(TM) i7", "", -2}}},
        {"cuda", "NVIDIA GPU", 0, false, {{"NVIDIA RTX", "31.0.15.3623", 0}}},
        {"directml", "default; Windows GPU", 0, true, {{"NVIDIA RTX", "31.0.15.3623", 0}, {"Intel Arc", "31.0.101.4", 2}}},
        {"tensor", "NVIDIA GPU", 0, true, {{"NVIDIA RTX", "31.0.15.3623", 0}}},
        {"tensor_fp16", "NVIDIA GPU + fp16", 0, true, {{"NVIDIA RTX", "31.0.15.3623", 0}}},
    };
    return list;
}

TEST(InferenceSelection, ChoosesAProviderAndADeviceOrRefuses)
{
    kx::max::initializeHostSymbols();
    struct Case {
        std::vector<atom> args;
        // An empty device means the arguments named only a provider.
        const char* provider; // null: refused
        const char* device;
    };
    // Ten thousand characters are refused both alone and after a valid "cpu: " prefix.
    const std::string longText(10000, 'a');
    // Going by these cases, provider names match regardless of case and may be given as a fragment
    // ("direct", "FP16"). An exact name wins over a longer one, so "tensor" stays tensor and does
    // not become tensor_fp16. A device is chosen either after ": " by name or fragment, or by an
    // int second atom indexing the provider's devices. That index must be 0 or 1 here, so 2, -1
    // and the float 1.0 are refused. A third atom is ignored.
    const std::vector<Case> cases{
        {{atom{"cpu"}}, "cpu", ""},
        {{atom{"DirectML"}}, "directml", ""},
        {{atom{"direct"}}, "directml", ""},
        {{atom{"tensor"}}, "tensor", ""},
        {{atom{"FP16"}}, "tensor_fp16", ""},
        {{atom{"directml: arc"}}, "directml", "Intel Arc"},
        {{atom{"directml: Intel Arc"}}, "directml", "Intel Arc"},
        {{atom{"directml"}, atom{1}}, "directml", "Intel Arc"},
        {{atom{"directml"}, atom{"rtx"}}, "directml", "NVIDIA RTX"},
        {{atom{"cpu"}, atom{0}, atom{"ignored"}}, "cpu", "Intel(R) Core(TM) i7"},
        {{atom{"cuda"}}, nullptr, nullptr},             // not offered
        {{atom{"directml: "}}, nullptr, nullptr},       // no device after the separator
        {{atom{"directml:arc"}}, nullptr, nullptr},     // the separator is a colon and a blank
        {{atom{"directml: a\nb"}}, nullptr, nullptr},   // a device on one line
        {{atom{"direct-ml"}}, nullptr, nullptr},        // a provider of word characters only
        {{atom{""}}, nullptr, nullptr},
        {{atom{"directml: vulkan"}}, nullptr, nullptr}, // no such device
        {{atom{"directml"}, atom{2}}, nullptr, nullptr},
        {{atom{"directml"}, atom{-1}}, nullptr, nullptr},
        {{atom{"directml"}, atom{1.0}}, nullptr, nullptr},
        {{atom{1}, atom{0}}, nullptr, nullptr},
        {{atom{std::string_view{longText}}}, nullptr, nullptr},
        {{atom{std::string_view{"cpu: " + longText}}}, nullptr, nullptr},
    };
    // A refused case must throw std::runtime_error carrying exactly the message passed as the
    // third argument.
    for (const auto& c : cases) {
        // The atoms are joined with blanks so that a failure names the arguments it came from.
        const std::string what = fmt::format("{}", fmt::join(c.args, " "));
        if (c.provider == nullptr) {
            try {
                kx::selectInference(providers(), c.args, "Invalid @mlcompute");
                ADD_FAILURE() << what << " was chosen";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid @mlcompute") << what;
            }
            continue;
        }
        const auto chosen = kx::selectInference(providers(), c.args, "Invalid @mlcompute");
        EXPECT_EQ(chosen.provider, c.provider) << what;
        EXPECT_EQ(chosen.device, c.device) << what;
    }
}

// The choice is kept as views into the list, which lives as long as the process.
TEST(InferenceSelection, ChoicesViewTheList)
{
    kx::max::initializeHostSymbols();
    const std::vector<atom> args{atom{"directml"}, atom{1}};
    const auto chosen = kx::selectInference(providers(), args, "Invalid @skelcompute");
    // Comparing data pointers shows that the choice is a pair of views into the list's own
    // strings. Entry 2 is directml, and its device 1 is Intel Arc.
    EXPECT_EQ(chosen.provider.data(), providers()[2].name.data());
    EXPECT_EQ(chosen.device.data(), providers()[2].devices[1].name.data());
}

TEST(InferenceSelection, TheListIsEmptyUntilProvidersAreDiscovered)
{
    // Called with false, inferenceProviders returns an empty list.
    EXPECT_EQ(kx::inferenceProviders(false).size(), 0u);
}

} // namespace
