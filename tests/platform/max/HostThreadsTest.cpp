// What the host promises to other threads: interning, console posts, notifications, the
// deferral of main-thread accessors and calls, and whole transforms of the animation node.
#include "platform/max/Host.h"
#include "platform/max/MethodCast.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kxhost::test {
namespace {

// ob must stay the first member, so the object pointer and the Listener pointer are the same
// address. heard points at a counter owned by the test.
struct Listener {
    t_object ob;
    std::atomic<int>* heard;
};

// This is the shape of a notify method: receiver, sender name, message, sender, data. Only the
// message is looked at.
t_max_err listenerNotify(Listener* x, t_symbol*, t_symbol* msg, void*, void*)
{
    if (msg == gensym("ping"))
        x->heard->fetch_add(1);
    return 0;
}

// value is reached only through the offset attribute the test below declares on it.
struct Settable {
    t_object ob;
    int32_t value;
};

// Unlike HostTest, there is no probe and no stored mark, so each test takes its own mark from
// lastSequence.
class HostThreads : public ::testing::Test {
protected:
    Host host;
};

TEST_F(HostThreads, InterningFromManyThreadsGivesOneSymbolPerText)
{
    // Four threads each intern the same 64 texts. Afterwards every row must hold the same pointer
    // for a given text.
    std::array<std::array<t_symbol*, 64>, 4> seen{};
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < 64; ++i)
                seen[t][i] = gensym(("threaded " + std::to_string(i)).c_str());
        });
    // Clearing the vector destroys each jthread, which joins it, so every write to seen is
    // finished before the checks.
    threads.clear();
    for (size_t i = 0; i < 64; ++i)
        for (size_t t = 1; t < seen.size(); ++t)
            EXPECT_EQ(seen[t][i], seen[0][i]);
}

TEST_F(HostThreads, PostsFromManyThreadsStayWholeAndInOrderPerThread)
{
    // The mark is taken before the threads start, so eventsSince sees only these 800 posts (4
    // threads times 200).
    const auto mark = host.recorder().lastSequence();
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                object_post(nullptr, "thread %d post %d with a longer tail of text\n", t, i);
        });
    threads.clear();
    std::map<int, int> next;
    std::uint64_t previous = mark;
    for (const Event& e : host.recorder().eventsSince(mark)) {
        // Sequences must strictly increase in recorder order. next[t] is the index expected next
        // from thread t, so each thread's posts must arrive in order even though the threads
        // interleave.
        EXPECT_GT(e.sequence, previous);
        previous = e.sequence;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(e.text.c_str(), "thread %d post %d", &t, &i), 2) << e.text;
        // Comparing the whole text catches a post that was cut short or mixed with another
        // thread's text.
        EXPECT_EQ(e.text, "thread " + std::to_string(t) + " post " + std::to_string(i) + " with a longer tail of text\n");
        EXPECT_EQ(i, next[t]++);
        // A thread with no ThreadNameScope is recorded under the name "thread".
        EXPECT_EQ(e.thread, "thread");
    }
    EXPECT_EQ(next.size(), 4u);
}

TEST_F(HostThreads, NotificationsFromAnotherThreadReachListenersAndAreRecorded)
{
    t_class* listenerClass = class_new("kxtest.listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
    class_addmethod(listenerClass, as_method(&listenerNotify), "notify", A_CANT, 0);
    std::atomic<int> heard{0};
    auto* listener = static_cast<Listener*>(object_alloc(listenerClass));
    listener->heard = &heard;
    t_object* node = static_cast<t_object*>(jit_object_new(gensym("jit_anim_node")));
    // The attach finds the node by its name attribute and answers the node itself. From then on
    // the listener receives the node's notifications.
    ASSERT_EQ(jit_object_attach(object_attr_getsym(node, gensym("name")), listener), node);

    const auto mark = host.recorder().lastSequence();
    std::jthread poller([node] {
        // Gives this thread a name in the recorded events until the scope ends.
        ThreadNameScope name("poller");
        for (int i = 0; i < 30; ++i)
            object_notify(node, gensym("ping"), nullptr);
    });
    poller.join();
    EXPECT_EQ(heard.load(), 30);
    const auto recorded = host.recorder().eventsSince(mark);
    // Each of the 30 notifications reached the listener and was also recorded exactly once.
    ASSERT_EQ(recorded.size(), 30u);
    EXPECT_EQ(recorded.front().thread, "poller");
    EXPECT_EQ(recorded.front().line, "notify[jit_anim_node] ping " + std::string(object_attr_getsym(node, gensym("name"))->s_name));
    object_free(node);
    object_free(listener);
}

TEST_F(HostThreads, SetsFromOtherThreadsWaitForMainAndTheNewestWins)
{
    t_class* c = class_new("kxtest.settable", nullptr, nullptr, sizeof(Settable), nullptr, 0);
    // With these flags, a set made off the main thread is queued for main, and a later set
    // replaces the one still pending. A get made off the main thread is refused.
    class_addattr(c, attr_offset_new("value", gensym("int32"), ATTR_GET_DEFER_LOW | ATTR_SET_USURP_LOW, nullptr,
                                     nullptr, offsetof(Settable, value)));
    auto* obj = static_cast<Settable*>(object_alloc(c));
    // Drains anything already queued, so the pending count below counts only this test's sets.
    host.runDeferred();

    std::jthread scheduler([obj] {
        for (int v = 1; v <= 3; ++v)
            EXPECT_EQ(object_attr_setlong(obj, gensym("value"), v), MAX_ERR_NONE);
        long argc = 0;
        t_atom* argv = nullptr;
        EXPECT_NE(object_attr_getvalueof(obj, gensym("value"), &argc, &argv), MAX_ERR_NONE); // main only
    });
    scheduler.join();
    // None of the three sets took effect on the scheduler thread. They collapsed into one pending
    // call, which applies the newest value, 3.
    EXPECT_EQ(obj->value, 0);
    EXPECT_EQ(host.pendingDeferred(), 1u);
    EXPECT_EQ(host.runDeferred(), 1u);
    EXPECT_EQ(object_attr_getlong(obj, gensym("value")), 3);
    object_free(obj);
}

// What a deferred call did: the thread it ran on, the object, its selector and its atoms.
struct DeferredRun {
    bool onMain;
    void* ob;
    std::string selector;
    std::vector<t_atom_long> values;
};
// A global log that recordDeferred fills and each test clears first.
std::vector<DeferredRun> deferredRuns;

// Has the shape of a deferred method: object, selector, argc, argv. It reads the atoms when it
// runs, so values show what the queued call held at that moment.
void recordDeferred(void* ob, t_symbol* s, short argc, t_atom* argv)
{
    std::vector<t_atom_long> values;
    for (short i = 0; i < argc; ++i)
        values.push_back(atom_getlong(&argv[i]));
    // A null selector is stored as an empty selector.
    deferredRuns.push_back({systhread_ismainthread() != 0, ob, s ? s->s_name : "", values});
}

std::vector<std::string> deferredSelectors()
{
    std::vector<std::string> selectors;
    for (const auto& run : deferredRuns)
        selectors.push_back(run.selector);
    return selectors;
}

// From another thread every deferred call waits for the main thread, defer's ahead of the
// queue and the others behind it, each with its own copy of the atoms; on the main thread
// defer and defer_medium call at once and defer_low still waits. The host does not look at
// the object: a call for one freed meanwhile still runs.
TEST_F(HostThreads, DeferredCallsRunOnMainInTheirPlaceOfTheQueue)
{
    deferredRuns.clear();
    // Empties the queue of anything left from earlier tests.
    host.runDeferred();
    const method fn = as_method(&recordDeferred);
    t_class* c = class_new("kxtest.deferring", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    auto* kept = static_cast<t_object*>(object_alloc(c));
    auto* freed = static_cast<t_object*>(object_alloc(c));
    // plain is not a Max object. The call below expects its pointer to arrive unchanged.
    int plain = 0; // any pointer will do

    EXPECT_NE(systhread_ismainthread(), 0);
    std::jthread scheduler([&] {
        ThreadNameScope name("scheduler");
        EXPECT_EQ(systhread_ismainthread(), 0);
        std::array<t_atom, 2> atoms{};
        atom_setlong(&atoms[0], 1);
        atom_setlong(&atoms[1], 2);
        defer_low(kept, fn, gensym("low"), 2, atoms.data());
        // The atom is overwritten after defer_low, so the low call must report 1, 2. The medium
        // call, given the changed array, must report 3.
        atom_setlong(&atoms[0], 3); // the queued call keeps what it was given
        defer_medium(&plain, fn, gensym("medium"), 1, atoms.data());
        // Plain defer from another thread goes ahead of the queue. "front" is queued third but
        // runs first.
        defer(kept, fn, gensym("front"), 0, nullptr);
        defer_medium(freed, fn, gensym("freed"), 0, nullptr);
    });
    scheduler.join();
    EXPECT_TRUE(deferredRuns.empty());
    EXPECT_EQ(host.pendingDeferred(), 4u);
    // The object is freed before the queue runs. recordDeferred only stores the pointer, so the
    // freed memory is never read.
    object_free(freed);

    EXPECT_EQ(host.runDeferred(), 4u);
    // Front first, then the rest in the order they were queued.
    EXPECT_EQ(deferredSelectors(), (std::vector<std::string>{"front", "low", "medium", "freed"}));
    for (const auto& run : deferredRuns)
        EXPECT_TRUE(run.onMain) << run.selector;
    EXPECT_EQ(deferredRuns[0].ob, kept);
    EXPECT_EQ(deferredRuns[1].values, (std::vector<t_atom_long>{1, 2}));
    EXPECT_EQ(deferredRuns[2].ob, &plain);
    EXPECT_EQ(deferredRuns[2].values, (std::vector<t_atom_long>{3}));
    EXPECT_EQ(deferredRuns[3].ob, static_cast<void*>(freed));

    deferredRuns.clear();
    defer(kept, fn, gensym("now"), 0, nullptr);
    defer_medium(kept, fn, gensym("now too"), 0, nullptr);
    defer_low(kept, fn, gensym("later"), 0, nullptr);
    EXPECT_EQ(deferredSelectors(), (std::vector<std::string>{"now", "now too"}));
    EXPECT_EQ(host.runDeferred(), 1u);
    EXPECT_EQ(deferredSelectors(), (std::vector<std::string>{"now", "now too", "later"}));
    object_free(kept);
}

TEST_F(HostThreads, AnimationNodeNeverShowsATornTransform)
{
    t_object* node = static_cast<t_object*>(jit_object_new(gensym("jit_anim_node")));
    // Looked up once by name and called directly on the writer thread after each position set.
    method update = zgetfn(node, gensym("update_node"));
    std::atomic<bool> stop{false};
    std::jthread writer([&] {
        // k cycles from 0 to 999, and the three coordinates of each position are always equal.
        for (int k = 0; !stop.load(); k = (k + 1) % 1000) {
            double p[3] = {double(k), double(k), double(k)};
            object_attr_setdouble_array(node, gensym("position"), 3, p);
            update(node);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int reads = 0;
    // The loop stops after 2000 reads or five seconds, whichever comes first.
    while (reads < 2000 && std::chrono::steady_clock::now() < deadline) {
        double world[16];
        ASSERT_EQ(object_attr_getdouble_array(node, gensym("worldtransform"), 16, world), 16);
        // The writer only ever sets equal coordinates. In any whole transform, elements 12, 13 and
        // 14 must therefore match, and a difference means one read mixed two updates.
        EXPECT_EQ(world[12], world[13]);
        EXPECT_EQ(world[13], world[14]);
        ++reads;
    }
    // stop is atomic, so the writer sees it and leaves its loop, and the join below can return.
    stop = true;
    writer.join();
    object_free(node);
}

} // namespace
} // namespace kxhost::test
