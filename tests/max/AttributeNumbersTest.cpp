// An attribute that takes numbers only: what is no number (NaN, a word, a semicolon) is
// refused with one sentence before its gate or setter hears of it, and a number is kept within
// the attribute's range by its host type, as the host's clip would keep it.
#include "max/AttributeTrampolines.h"
#include "max/MaxCppBase.h"
#include "max/ObjectLayout.h"
#include "max/Symbols.h"
#include "platform/max/AtomText.h"
#include "platform/max/Host.h"
#include "tests/support/BoxObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using kx::max::Atoms;
using kx::max::Attribute;
using kx::max::symbol;
using kxhost::floatAtom;
using kxhost::longAtom;
using kxhost::symbolAtom;

class Dial : public kx::max::MaxCppBase<Dial> {
public:
    Dial(symbol, Atoms) {}
    void bang(std::int32_t) {}
    t_max_err notify(t_symbol*, t_symbol*, void*, void*) { return 0; }
    void assist(long, long, char*) {}

    // Keeps the atoms it is handed, as they came.
    t_max_err setEither(Atoms args)
    {
        either.assign(args.begin(), args.end());
        return 0;
    }
    std::vector<kx::max::atom> getEither() const { return either; }

    bool locked = false;
    int gateAsked = 0;
    std::int32_t steps = 0;
    double gain = 0;
    std::int32_t free = 0;
    std::vector<kx::max::atom> either{kx::max::atom{0}};
};

bool whileLocked(t_object* x, t_object*)
{
    Dial& dial = *reinterpret_cast<Dial*>(kx::max::wrappedObject(x));
    ++dial.gateAsked;
    return dial.locked;
}

void defineDial(t_class*, void*)
{
    using B = Attribute::Binding;
    Dial::addAttributeCategory(
        "Dial", {
                    {"steps", "steps", B::member(&Dial::steps).takingNumbers(0.5, 10.5).refusedWhen(&whileLocked),
                     {}, 0},
                    {"gain", "gain", B::member(&Dial::gain).takingNumbers(0.0, 1.0), {}, 0},
                    {"free", "free", B::member(&Dial::free).takingNumbers(), {}, 0},
                    {"either", "either",
                     B::custom(&kx::max::getterTrampoline<Dial, &Dial::getEither>,
                               &kx::max::setterTrampoline<Dial, &Dial::setEither>)
                         .takingNumbers(-1.0, 1.0),
                     {}, 0},
                });
}

class AttributeNumbers : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static kxhost::Host host;
        hostPtr = &host;
        kx::max::initializeHostSymbols();
        ASSERT_TRUE(Dial::setupClasses("kx.dial", &defineDial));
    }
    void SetUp() override { hostPtr->recorder().clear(); }

    static std::vector<std::string> errors()
    {
        std::vector<std::string> lines;
        for (const auto& e : hostPtr->recorder().events())
            if (e.kind == kxhost::EventKind::post && e.level == kxhost::PostLevel::error)
                lines.push_back(e.text);
        return lines;
    }
    static std::string shown(const std::vector<t_atom>& atoms)
    {
        std::string text;
        for (const auto& a : atoms)
            text += (text.empty() ? "" : " ") + fmt::format("{}", kx::max::atom{a});
        return text;
    }

    static inline kxhost::Host* hostPtr = nullptr;
};

TEST_F(AttributeNumbers, NoNumberIsRefusedAndANumberKeptInRangeByItsType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    t_atom semicolon{};
    semicolon.a_type = A_SEMI;
    struct Case {
        const char* attribute;
        std::vector<t_atom> value;
        t_max_err result;
        const char* reported; // after the set, on a dial that held 0 everywhere
    };
    const std::vector<Case> cases{
        // An integer attribute: longs within the bounds rounded inwards, floats truncated.
        {"steps", {longAtom(7)}, 0, "7"},
        {"steps", {longAtom(0)}, 0, "1"},
        {"steps", {longAtom(11)}, 0, "10"},
        {"steps", {floatAtom(3.9)}, 0, "3"},
        {"steps", {floatAtom(infinity)}, 0, "10"},
        {"steps", {floatAtom(-infinity)}, 0, "1"},
        {"steps", {floatAtom(nan)}, -1, "0"},
        {"steps", {symbolAtom("seven")}, -1, "0"},
        {"steps", {semicolon}, -1, "0"},
        {"steps", {longAtom(5), symbolAtom("five")}, -1, "0"},
        // A float attribute.
        {"gain", {floatAtom(0.25)}, 0, "0.250000"},
        {"gain", {longAtom(3)}, 0, "1.000000"},
        {"gain", {floatAtom(-infinity)}, 0, "0.000000"},
        {"gain", {floatAtom(nan)}, -1, "0.000000"},
        {"gain", {symbolAtom("loud")}, -1, "0.000000"},
        // Without bounds every number passes; the member keeps what its type holds of it.
        {"free", {longAtom(std::numeric_limits<t_atom_long>::max())}, 0, "-1"},
        {"free", {floatAtom(1e300)}, 0, "-1"},
        {"free", {symbolAtom("any")}, -1, "0"},
        // Atoms of their own keep their kind within the range.
        {"either", {longAtom(5), floatAtom(-0.5), floatAtom(-7.5)}, 0, "1 -0.500000 -1.000000"},
        {"either", {floatAtom(nan)}, -1, "0"},
        {"either", {symbolAtom("left")}, -1, "0"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.attribute) + " " + shown(c.value);
        hostPtr->recorder().clear();
        auto box = hostPtr->newBox("kx.dial");
        ASSERT_TRUE(box);
        EXPECT_EQ(box.set(c.attribute, c.value), c.result) << what;
        const auto reported = box.get(c.attribute);
        ASSERT_TRUE(reported) << what;
        EXPECT_EQ(shown(*reported), c.reported) << what;
        const std::vector<std::string> refusal{"Invalid @" + std::string(c.attribute) + ": not a number"};
        EXPECT_EQ(errors(), c.result == 0 ? std::vector<std::string>{} : refusal) << what;
    }
}

// A value that is no number is refused before the gate is asked, whatever the object's state;
// a number goes through the gate as before.
TEST_F(AttributeNumbers, NoNumberIsRefusedBeforeTheGate)
{
    auto box = hostPtr->newBox("kx.dial");
    ASSERT_TRUE(box);
    Dial& dial = kx::test::objectIn<Dial>(box);
    dial.locked = true;
    EXPECT_EQ(box.set("steps", {symbolAtom("seven")}), -1);
    EXPECT_EQ(dial.gateAsked, 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"Invalid @steps: not a number"});
    EXPECT_EQ(box.set("steps", {longAtom(7)}), -1);
    EXPECT_EQ(dial.gateAsked, 1);
    EXPECT_EQ(dial.steps, 0);
    dial.locked = false;
    EXPECT_EQ(box.set("steps", {longAtom(7)}), 0);
    EXPECT_EQ(dial.steps, 7);
}

// The range is declared to the host, which clips nothing itself.
TEST_F(AttributeNumbers, TheRangeIsDeclaredForTheInspector)
{
    std::map<std::string, std::pair<std::optional<double>, std::optional<double>>> bounds;
    for (const auto& info : hostPtr->attributes("kx.dial"))
        bounds[info.name] = {info.clipMin, info.clipMax};
    EXPECT_EQ(bounds["steps"], (std::pair<std::optional<double>, std::optional<double>>{0.5, 10.5}));
    EXPECT_EQ(bounds["gain"], (std::pair<std::optional<double>, std::optional<double>>{0.0, 1.0}));
    EXPECT_EQ(bounds["free"], (std::pair<std::optional<double>, std::optional<double>>{}));
}

} // namespace
