// Picking a camera over two simulated ones: a USB camera at "1.3" and a PoE camera at
// "169.254.1.222". The simulator records which discovery call named a device (the lookup by
// MxId, or the listing a name is matched in), so the tables also show how each id was
// looked up.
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
    const char* const byMxId = "getDeviceByMxId";
    const char* const byListing = "getAllAvailableDevices";
    struct Case {
        const char* id;
        const char* found;
        const char* lookup;
    } cases[] = {
        {usbId, usbId, byMxId},
        {poeId, poeId, byMxId},
        {"ip:169.254.1.222", poeId, byListing},
        {"169.254.1.222", poeId, byListing},
        {"1.3", usbId, byListing},
        {"ip:1.3", usbId, byListing}, // the prefix is dropped whatever follows it
    };
    for (const auto& c : cases) {
        addBoth();
        EXPECT_EQ(kx::Sensor::findDevice(c.id).getMxId(), c.found) << c.id;
        EXPECT_EQ(lookupsOf(c.found), Lookups{c.lookup}) << c.id;
    }
}

TEST_F(DeviceSelection, AnUnknownIdIsSensorNotFound)
{
    struct Case {
        const char* id;
        bool name; // looked for among the listed names, not by MxId
    } cases[] = {
        {"0000000000000000C3", false}, // no such MxId
        {"0000000000000000a1", false}, // MxIds match exactly
        {"", false},
        {"1.4", true},
        {"ip:169.254.1.223", true},
        {"IP:169.254.1.222", true}, // only the lower-case prefix is dropped
        {"169.254.1.222:", true},
        {"ip:", true},
    };
    for (const auto& c : cases) {
        addBoth();
        SCOPED_TRACE(c.id);
        expectError<std::runtime_error>([&] { kx::Sensor::findDevice(c.id); }, "Sensor not found");
        const Lookups expected = c.name ? Lookups{"getAllAvailableDevices"} : Lookups{};
        EXPECT_EQ(lookupsOf(usbId), expected);
        EXPECT_EQ(lookupsOf(poeId), expected);
    }
}

TEST_F(DeviceSelection, AnIdWithoutDotOrColonIsNeverTriedAsAName)
{
    // A camera whose name reads like an MxId: matching names would find it, the id does not.
    const char* hexName = "00000000000000C0DE";
    daisim::registry().add(spec(usbId, hexName, "oakd"));
    expectError<std::runtime_error>([&] { kx::Sensor::findDevice(hexName); }, "Sensor not found");
    EXPECT_EQ(lookupsOf(usbId), Lookups{}) << "the listing was read";
    const auto listed = dai::DeviceBase::getAllAvailableDevices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, hexName);
}

// A name is matched in the listing with the MxId lookup's preference: a camera waiting
// unbooted before one waiting in its bootloader, whatever the listing's order; a camera in
// any other state is not one to open.
TEST_F(DeviceSelection, ANameFindsAnUnbootedCameraBeforeOneInItsBootloader)
{
    const char* flashBootedId = "0000000000000000C3";
    struct Case {
        const char* what;
        std::vector<const char*> order; // registry order, which is the listing's
        const char* id;
        const char* found; // null: "Sensor not found"
    } cases[] = {
        {"bootloader listed first", {poeId, usbId}, "1.3", usbId},
        {"unbooted listed first", {usbId, poeId}, "1.3", usbId},
        {"only the bootloader one", {poeId}, "ip:1.3", poeId},
        {"flash-booted", {flashBootedId}, "1.3", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        daisim::registry().clear();
        for (const char* mxid : c.order) {
            // Every camera here answers to "1.3".
            auto s = spec(mxid, "1.3", mxid == std::string{poeId} ? "oakdpropoe" : "oakd");
            if (mxid == std::string{flashBootedId})
                s.faults.deviceState = X_LINK_FLASH_BOOTED;
            daisim::registry().add(s);
        }
        if (c.found)
            EXPECT_EQ(kx::Sensor::findDevice(c.id).getMxId(), c.found);
        else
            expectError<std::runtime_error>([&] { kx::Sensor::findDevice(c.id); }, "Sensor not found");
    }
}

// The listing's own failure is the library's, and passes through as it is.
TEST_F(DeviceSelection, AFailedListingPassesThroughANameLookup)
{
    addBoth();
    daisim::registry().find(poeId)->updateFaults([](daisim::Faults& f) { f.listingThrows = "XLink search failed"; });
    expectError<std::runtime_error>([] { kx::Sensor::findDevice("1.3"); }, "XLink search failed");
    EXPECT_EQ(kx::Sensor::findDevice(usbId).getMxId(), usbId) << "the lookup by MxId does not list";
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
