// The set document of one result set becomes one registered Max dictionary in the host.
#include "max/TensorDictionary.h"
#include "media/TensorDocument.h"
#include "platform/max/Dictionary.h"
#include "platform/max/Host.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <utility>

namespace {

using kx::max::Dictionary;
using kx::media::toTensorDictionary;

// One host serves every case in the suite, and each case's injected call failures are cleared in
// TearDown so that they cannot reach the next case.
class TensorDictionary : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A function-local static is built on the first SetUpTestSuite and lives to the end of the
        // program; host points at it for every case.
        static kxhost::Host instance;
        host = &instance;
    }
    void TearDown() override { host->clearFaults(); }

    // Set text of a single tensor named "scores", a 1×2 float32 row of 0.5. The optional is
    // dereferenced unchecked because a set with a tensor has text.
    static std::string scores()
    {
        cv::UMatmeta frame;
        cv::Mat(1, 2, CV_32F, cv::Scalar(0.5)).copyTo(frame.image);
        return *kx::media::tensorSetText({{"scores", frame}});
    }

    static inline kxhost::Host* host = nullptr;
};

TEST_F(TensorDictionary, TheSetDocumentIsRegisteredUnderAUniqueNameUntilReleased)
{
    const std::string text = scores();
    Dictionary dictionary = toTensorDictionary(text);
    ASSERT_TRUE(dictionary);
    EXPECT_TRUE(dictionary.owned());
    t_symbol* name = dictionary.name();
    ASSERT_NE(std::string(name->s_name), "");
    // The registry finds the dictionary by the string of its name, and reading it back as JSON
    // must give the set text byte for byte.
    EXPECT_EQ(host->findDictionary(name->s_name), dictionary.get());
    EXPECT_EQ(kxhost::dictionaryJson(name), text);

    // After the move only `moved` owns the registration, so the registry must still find the same
    // dictionary once the moved-from holder is released.
    Dictionary moved = std::move(dictionary);
    dictionary.release(); // the moved-from holder gives up nothing
    EXPECT_EQ(host->findDictionary(name->s_name), moved.get());
    moved.release();
    EXPECT_EQ(host->findDictionary(name->s_name), nullptr) << "an owned dictionary is freed";
    // The temporary dictionary made here is released at the end of the full expression, after its
    // name has been compared.
    EXPECT_NE(toTensorDictionary(text).name().get(), name) << "every set gets a name of its own";
}

TEST_F(TensorDictionary, ARetainedDictionaryIsReleasedNotFreed)
{
    Dictionary owned = toTensorDictionary(scores());
    t_symbol* name = owned.name();
    {
        // The retain from the lookup belongs to this holder, which is built with false as not
        // owning. Leaving the block gives back that one retain and leaves the dictionary
        // registered.
        Dictionary retained{dictobj_findregistered_retain(name), false};
        ASSERT_EQ(retained.get(), owned.get());
    }
    EXPECT_EQ(host->findDictionary(name->s_name), owned.get());
    EXPECT_NE(dictobj_release(owned.get()), MAX_ERR_NONE) << "the retain was given back exactly once";
}

TEST_F(TensorDictionary, AHostRefusalIsAnErrorWithItsText)
{
    // failCall makes the named host call fail. The resulting error's type and text are checked
    // through expectError, so each refusal maps to its own exception.
    host->failCall("dictobj_dictionaryfromstring");
    kx::test::expectError<std::invalid_argument>([] { toTensorDictionary(scores()); },
                                                 "Unexpected null dictionary");
    host->failCall("dictobj_register");
    kx::test::expectError<std::runtime_error>([] { toTensorDictionary(scores()); },
                                              "dictionary failed to register name");
}

} // namespace
