// Picking a camera over two simulated ones: a USB camera at "1.3" and a PoE camera at
// "169.254.1.222". The simulator records which discovery call found a device, so the
// tables also show how each id was looked up.
#include "sensor/DeviceSelection.h"

#include "platform/depthai/SimFixture.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kx::test::expectError;

using kx::test::SimRegistry;
using Lookups = std::vector<std::string>;

constexpr const char* usbId = "0000000000000000A1";
constexpr const char* poeId = "0000000000000000B2";

class DeviceSelection : public SimRegistry {
protected:
    static daisim::DeviceHandle addUsb() { return daisim::registry().add(spec(usbId, "1.3", "oakd")); }
    static daisim::DeviceHandle addPoe()
    {
        return daisim::registry().add(spec(poeId, "169.254.1.222", "oakdpropoe"));
    }
    static void addBoth()
    {
        daisim::registry().clear();
        addUsb();
        addPoe();
    }
    static Lookups lookupsOf(const char* mxid) { return daisim::registry().find(mxid)->lookups(); }
};

TEST_F(DeviceSelection, FindsByMxIdOrByNameAsTheIdIsWritten)
{
    struct Case {
        const char* id;
        const char* found;
        const char* lookup;
    } cases[] = {
        {usbId, usbId, "getDeviceByMxId"},
        {poeId, poeId, "getDeviceByMxId"},
        {"ip:169.254.1.222", poeId, "getDeviceByName"},
        {"169.254.1.222", poeId, "getDeviceByName"},
        {"1.3", usbId, "getDeviceByName"},
        {"ip:1.3", usbId, "getDeviceByName"}, // the prefix is dropped whatever follows it
    };
    for (const auto& c : cases) {
        addBoth();
        EXPECT_EQ(kx::Sensor::findDevice(c.id).getMxId(), c.found) << c.id;
        EXPECT_EQ(lookupsOf(c.found), Lookups{c.lookup}) << c.id;
    }
}

TEST_F(DeviceSelection, AnUnknownIdIsSensorNotFound)
{
    const char* ids[] = {
        "0000000000000000C3", // no such MxId
        "0000000000000000a1", // MxIds match exactly
        "1.4",
        "ip:169.254.1.223",
        "IP:169.254.1.222", // only the lower-case prefix is dropped
        "169.254.1.222:",
        "ip:",
        "",
    };
    for (const char* id : ids) {
        addBoth();
        SCOPED_TRACE(id);
        expectError<std::runtime_error>([&] { kx::Sensor::findDevice(id); }, "Sensor not found");
        EXPECT_EQ(lookupsOf(usbId), Lookups{}) << id;
        EXPECT_EQ(lookupsOf(poeId), Lookups{}) << id;
    }
}

TEST_F(DeviceSelection, AnIdWithoutDotOrColonIsNeverTriedAsAName)
{
    // A camera whose name reads like an MxId: the name lookup would find it, the id does not.
    const char* hexName = "00000000000000C0DE";
    daisim::registry().add(spec(usbId, hexName, "oakd"));
    expectError<std::runtime_error>([&] { kx::Sensor::findDevice(hexName); }, "Sensor not found");
    EXPECT_EQ(lookupsOf(usbId), Lookups{});
    EXPECT_TRUE(std::get<0>(dai::DeviceBase::getDeviceByName(hexName)));
}

TEST_F(DeviceSelection, AnOpenCameraIsNotFound)
{
    addBoth();
    dai::Device open(info(usbId));
    expectError<std::runtime_error>([] { kx::Sensor::findDevice(usbId); }, "Sensor not found");
    expectError<std::runtime_error>([] { kx::Sensor::findDevice("1.3"); }, "Sensor not found");
    EXPECT_EQ(kx::Sensor::findDevice(poeId).getMxId(), poeId);
}

TEST_F(DeviceSelection, TheFirstListedFreeCameraWins)
{
    struct Case {
        const char* what;
        std::vector<const char*> order; // registry order, which is the listing's
        std::optional<const char*> openFirst;
        const char* first;
    } cases[] = {
        {"USB listed first", {usbId, poeId}, {}, usbId},
        {"PoE listed first", {poeId, usbId}, {}, poeId},
        {"the first one open", {usbId, poeId}, usbId, poeId},
    };
    for (const auto& c : cases) {
        daisim::registry().clear();
        for (const char* mxid : c.order)
            mxid == std::string{usbId} ? addUsb() : addPoe();
        std::unique_ptr<dai::Device> open;
        if (c.openFirst)
            open = std::make_unique<dai::Device>(info(*c.openFirst));
        EXPECT_EQ(kx::Sensor::firstAvailableDevice(), c.first) << c.what;
    }
}

TEST_F(DeviceSelection, NoFreeCameraIsNoUnusedSensorAvailable)
{
    struct Case {
        const char* what;
        // Sets the registry up; what it returns stays open for the check.
        std::function<std::unique_ptr<dai::Device>()> setUp;
    } cases[] = {
        {"no camera", [] { return nullptr; }},
        {"the listing throws",
         [] {
             addBoth();
             daisim::registry().find(poeId)->updateFaults(
                 [](daisim::Faults& f) { f.listingThrows = "XLink search failed"; });
             return nullptr;
         }},
        {"the only camera is open", [] { return std::make_unique<dai::Device>(info(addUsb().mxid())); }},
        {"the only camera is held by another process",
         [] {
             addUsb().updateFaults([](daisim::Faults& f) { f.inUseElsewhere = true; });
             return nullptr;
         }},
    };
    for (const auto& c : cases) {
        daisim::registry().clear();
        const auto open = c.setUp();
        SCOPED_TRACE(c.what);
        expectError<std::runtime_error>([] { kx::Sensor::firstAvailableDevice(); }, "No unused sensor available");
    }
}

} // namespace
