// A record's refusal: asked before the record's setter, whether that is its own or the default
// of its member type, so a refused value never reaches the member.
#include "max/AttributeTrampolines.h"
#include "max/MaxCppBase.h"
#include "max/ObjectLayout.h"
#include "max/Symbols.h"
#include "platform/max/Host.h"
#include "tests/support/BoxObject.h"

#include <gtest/gtest.h>

#include <new>

namespace {

using kx::max::Atoms;
using kx::max::Attribute;
using kx::max::symbol;

// A wrapped class whose int32 members `count`, `level` and `fixed` back the three attributes set
// up in defineDoor. `state` decides what whileLocked does, and `refused` collects the names it
// turned away, so a case can see both whether a setter ran and whether the refusal was asked.
class Door : public kx::max::MaxCppBase<Door> {
public:
    enum class State { open, locked, jammed };

    Door(symbol, Atoms) {}
    void bang(std::int32_t) {}
    t_max_err notify(t_symbol*, t_symbol*, void*, void*) { return 0; }
    void assist(long, long, char*) {}

    // Stores the first atom as an integer. The cases with an empty value reach this attribute only
    // while locked, where the refusal is asked first.
    t_max_err setLevel(Atoms args)
    {
        level = static_cast<std::int32_t>(atom_getlong(&args[0].raw()));
        return 0;
    }
    std::vector<kx::max::atom> getLevel() const { return {kx::max::atom{std::int64_t{level}}}; }

    State state = State::open;
    std::vector<std::string> refused;
    std::int32_t count = 0;
    std::int32_t level = 0;
    std::int32_t fixed = 5;
};

// Recovers the Door wrapped in a host object. The cast holds only for objects of the "kx.door"
// class.
Door& doorOf(t_object* x)
{
    return *reinterpret_cast<Door*>(kx::max::wrappedObject(x));
}

// Refuses while locked and names what it refused; a jammed door cannot even say.
bool whileLocked(t_object* x, t_object* attr)
{
    Door& door = doorOf(x);
    // The throw comes before `refused` is written, so a jammed case expects an empty list together
    // with the failing result.
    if (door.state == Door::State::jammed)
        throw std::bad_alloc();
    if (door.state == Door::State::open)
        return false;
    // The name is asked of the attribute object itself, so one function serves all three
    // attributes and records "count", "level" or "fixed".
    door.refused.push_back(static_cast<t_symbol*>(object_method(attr, _sym_getname))->s_name);
    return true;
}

// Each attribute carries the same refusal check: count through a plain member binding, level
// through getter and setter trampolines, and fixed as a read-only member.
void defineDoor(t_class*, void*)
{
    using B = Attribute::Binding;
    Door::addAttributeCategory(
        "Door", {
                    {"count", "count", B::member(&Door::count).refusedWhen(&whileLocked), {}, 0},
                    {"level", "level",
                     B::custom(&kx::max::getterTrampoline<Door, &Door::getLevel>,
                               &kx::max::setterTrampoline<Door, &Door::setLevel>)
                         .refusedWhen(&whileLocked),
                     {}, 0},
                    {"fixed", "fixed", B::member(&Door::fixed).readOnly().refusedWhen(&whileLocked), {}, 0},
                });
}

class AttributeRefusal : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The host is made once for the suite and outlives every box the cases make.
        static kxhost::Host host;
        hostPtr = &host;
        kx::max::initializeHostSymbols();
        Door::setupClasses("kx.door", &defineDoor);
    }

    static inline kxhost::Host* hostPtr = nullptr;
};

TEST_F(AttributeRefusal, ARefusedValueReachesNoSetter)
{
    using State = Door::State;
    // Each case gives the attribute and the text sent, the door's state, the result setText must
    // return, the value the member must hold afterward and the names whileLocked must have
    // recorded.
    struct Case {
        const char* attribute;
        const char* value;
        State state;
        t_max_err result;
        std::int32_t stored;
        std::vector<std::string> refused;
    };
    // Example: {"count","3",locked} pushes "count" and returns true, so setText gives -1 and count
    // keeps 0. For "fixed", the refused list stays empty even when locked, so the read-only
    // binding turns the value away before whileLocked is asked.
    const std::vector<Case> cases{
        {"count", "3", State::open, 0, 3, {}},
        {"count", "3", State::locked, -1, 0, {"count"}},
        {"count", "3", State::jammed, -1, 0, {}},
        {"count", "", State::locked, -1, 0, {"count"}},
        {"level", "4", State::open, 0, 4, {}},
        {"level", "4", State::locked, -1, 0, {"level"}},
        {"level", "4", State::jammed, -1, 0, {}},
        {"level", "", State::locked, -1, 0, {"level"}},
        {"fixed", "1", State::open, -1, 5, {}},
        {"fixed", "1", State::locked, -1, 5, {}},
    };
    for (const auto& c : cases) {
        // A fresh box per case, so each one starts from count 0, level 0, fixed 5 and an empty
        // refused list.
        auto box = hostPtr->newBox("kx.door");
        ASSERT_TRUE(box);
        Door& door = kx::test::objectIn<Door>(box);
        door.state = c.state;
        const std::string what = std::string(c.attribute) + " '" + c.value + "' " + std::to_string(int(c.state));
        EXPECT_EQ(box.setText(c.attribute, c.value), c.result) << what;
        const std::string name = c.attribute;
        // Picks the member named by the case; any name other than count or level falls to fixed.
        const std::int32_t stored = name == "count" ? door.count : name == "level" ? door.level : door.fixed;
        EXPECT_EQ(stored, c.stored) << what;
        EXPECT_EQ(door.refused, c.refused) << what;
        // Reading back through the getter shows the host reports the same value the member holds.
        const auto reported = box.get(c.attribute);
        ASSERT_TRUE(reported) << what << ": a refusal leaves the getter alone";
        EXPECT_EQ(atom_getlong(&reported->at(0)), c.stored) << what;
    }
}

} // namespace
