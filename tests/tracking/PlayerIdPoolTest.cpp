// The free player numbers: smallest first, refusals that change nothing.
#include "tracking/PlayerIdPool.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using kx::Sensor::PlayerIdPool;

// The whole range the pool owns, 1 to 30; a new pool, and a pool with every number back, must both
// equal this set.
std::set<int> allIds()
{
    std::set<int> ids;
    for (int id = 1; id <= 30; ++id)
        ids.insert(id);
    return ids;
}

TEST(PlayerIdPool, HandsOutTheSmallestFreeNumber)
{
    PlayerIdPool pool;
    EXPECT_EQ(pool.freeIds(), allIds());
    EXPECT_EQ(pool.take(), 1);
    EXPECT_EQ(pool.take(), 2);
    EXPECT_EQ(pool.take(), 3);
    // Handing 2 back makes it the smallest free number again, so the next take returns 2 before
    // moving on to 4.
    pool.put(2);
    EXPECT_EQ(pool.take(), 2);
    EXPECT_EQ(pool.take(), 4);
}

TEST(PlayerIdPool, RefusesWhatWouldBreakIt)
{
    PlayerIdPool pool;
    const int taken = pool.take();
    // This snapshot shows that each refused put leaves the free set exactly as it was.
    const std::set<int> before = pool.freeIds();
    struct Case {
        int id;
        bool range;
    };
    // 2 and 30 are in range but already free, so putting them is a duplicate; 0, 31 and -5 lie
    // outside 1 to 30 and fail with the range error instead.
    for (const Case c : {Case{2, false}, Case{30, false}, Case{0, true}, Case{31, true}, Case{-5, true}}) {
        SCOPED_TRACE(c.id);
        if (c.range)
            kx::test::expectError<std::out_of_range>([&] { pool.put(c.id); }, "invalid player id");
        else
            kx::test::expectError<std::runtime_error>([&] { pool.put(c.id); }, "denied put of duplicate player id");
        EXPECT_EQ(pool.freeIds(), before);
    }
    pool.put(taken);
    EXPECT_EQ(pool.freeIds(), allIds());
}

TEST(PlayerIdPool, RunsOutAfterThirty)
{
    PlayerIdPool pool;
    for (int id = 1; id <= 30; ++id)
        EXPECT_EQ(pool.take(), id);
    kx::test::expectError<std::runtime_error>([&] { pool.take(); }, "no player id available for new assignment");
    EXPECT_TRUE(pool.freeIds().empty());
    // After the full set is restored, numbering starts again at 1.
    pool.restore(allIds());
    EXPECT_EQ(pool.take(), 1);
}

} // namespace
