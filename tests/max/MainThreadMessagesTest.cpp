// Messages that run on the host's main thread only, sent from another thread: handed over
// whole, run when the main thread gets to them, and never to an object freed meanwhile.
#include "max/MaxCppBase.h"
#include "max/Symbols.h"
#include "platform/max/Host.h"
#include "tests/support/BoxObject.h"
#include "tests/support/RecordedEvents.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using kx::max::Atoms;
using kx::max::symbol;

// Records each message with the thread that ran it.
class Later : public kx::max::MaxCppBase<Later> {
public:
    Later(symbol, Atoms) {}
    ~Later() { ++destroyed; }

    void bang(std::int32_t) {}
    t_max_err notify(t_symbol*, t_symbol*, void*, void*) { return 0; }
    void assist(long, long, char*) {}

    void record(std::int32_t inlet, symbol message, Atoms args)
    {
        std::vector<std::string> texts;
        for (const auto& a : args)
            texts.push_back(fmt::format("{}", a));
        calls.push_back(fmt::format("{} {} [{}] on {}", message.view(), inlet, fmt::join(texts, " "),
                                    systhread_ismainthread() ? "main" : "another thread"));
    }
    void raise(std::int32_t, symbol, Atoms) { throw std::runtime_error("refused on main"); }

    static inline int destroyed = 0;
    std::vector<std::string> calls;
};

void defineLater(t_class*, void*)
{
    Later::addMainThreadMethod<&Later::record>("later");
    Later::addMainThreadMethod<&Later::raise>("raiselater");
    Later::addMethod<&Later::record>("now");
}

class MainThreadMessages : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kx::max::initializeHostSymbols();
        ASSERT_TRUE(Later::setupClasses("kx.later", &defineLater));
    }
    void SetUp() override { host.runDeferred(); }

    static Later& later(const kxhost::Box& box) { return kx::test::objectIn<Later>(box); }

    // Sends the messages from a thread of their own, as the scheduler sends them.
    static void fromScheduler(const std::function<void()>& send)
    {
        std::thread scheduler([&] {
            kxhost::ThreadNameScope name("scheduler");
            send();
        });
        scheduler.join();
    }

    std::vector<std::string> errors() const { return kx::test::errorPosts(host.recorder().eventsSince(mark)); }

    static inline kxhost::Host host;
    std::uint64_t mark = host.recorder().lastSequence();
};

// Sent by the main thread it runs at once; sent by another thread it waits for the main
// thread, which runs it with its inlet and arguments in the order sent, among the messages
// that run where they are sent.
TEST_F(MainThreadMessages, FromAnotherThreadTheyRunOnMainInOrder)
{
    auto box = host.newBox("kx.later");
    ASSERT_TRUE(box);
    box.sendText("later first 1");
    EXPECT_EQ(later(box).calls, std::vector<std::string>{"later 0 [first 1] on main"});

    later(box).calls.clear();
    fromScheduler([&] {
        box.sendText("later a 2.5", 1);
        box.sendText("now b");
        box.sendText("later c");
    });
    EXPECT_EQ(later(box).calls, std::vector<std::string>{"now 0 [b] on another thread"});
    EXPECT_EQ(host.runDeferred(), 2u);
    EXPECT_EQ(later(box).calls, (std::vector<std::string>{"now 0 [b] on another thread",
                                                          "later 1 [a 2.500000] on main", "later 0 [c] on main"}));
    EXPECT_TRUE(errors().empty());
}

// A message deferred for a box freed before the main thread got to it reaches nothing, nor
// a newer box; the handler's exceptions are posted on its box, as on the main thread.
TEST_F(MainThreadMessages, AFreedObjectIsNotReachedAndExceptionsArePosted)
{
    auto box = host.newBox("kx.later");
    ASSERT_TRUE(box);
    fromScheduler([&] {
        box.sendText("later gone");
        box.sendText("raiselater");
    });
    const int destroyedBefore = Later::destroyed;
    box.free();
    EXPECT_EQ(Later::destroyed, destroyedBefore + 1);
    auto newer = host.newBox("kx.later");
    ASSERT_TRUE(newer);
    host.runDeferred();
    EXPECT_TRUE(later(newer).calls.empty());
    EXPECT_TRUE(errors().empty());

    fromScheduler([&] { newer.sendText("raiselater"); });
    host.runDeferred();
    EXPECT_EQ(errors(), std::vector<std::string>{"refused on main"});
}

// More arguments than a deferred call carries: refused with a message, nothing runs.
TEST_F(MainThreadMessages, TooManyArgumentsToHandOverAreRefused)
{
    auto box = host.newBox("kx.later");
    ASSERT_TRUE(box);
    std::vector<t_atom> many(40000);
    for (auto& a : many)
        atom_setlong(&a, 7);
    fromScheduler([&] { box.send("later", many); });
    host.runDeferred();
    EXPECT_TRUE(later(box).calls.empty());
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "later: 40000 arguments are more than a message deferred to the main thread carries (32765)"});
    // The same message from the main thread runs there.
    box.send("later", many);
    ASSERT_EQ(later(box).calls.size(), 1u);
}

} // namespace
