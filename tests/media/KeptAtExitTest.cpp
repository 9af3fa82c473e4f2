// Process-wide image-library objects are torn down at exit only while the image library is
// not terminating.
#include "media/KeptAtExit.h"
#include "utility/ModuleFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Announced {
    ~Announced() { std::fputs("torn down\n", stderr); }
};

[[noreturn]] void exitHolding(bool terminating)
{
    static kx::media::KeptAtExit<Announced> kept;
    (void)*kept;
    if (terminating)
        kx::utility::setImageLibraryTerminating();
    std::exit(0);
}

TEST(KeptAtExitDeathTest, TornDownAtExitUnlessTerminating)
{
    EXPECT_EXIT(exitHolding(false), testing::ExitedWithCode(0), testing::HasSubstr("torn down"));
    EXPECT_EXIT(exitHolding(true), testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("torn down")));
}

} // namespace
