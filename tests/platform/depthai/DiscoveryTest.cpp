/*
 * Checks how simulated devices are found: the fixture's registry holds device specs, and the
 * library's listing and MxId lookup answer from it. Tests add, remove or fault devices through the
 * registry, then call getAllAvailableDevices or getDeviceByMxId and compare MxIds, states and
 * protocols. Opening a dai::Device boots its entry, which drops it from both calls until the
 * device is destroyed. A lookup can wait for a device that appears later, and a JSON file can
 * replace the whole list.
 */
#include <algorithm>
#include <fstream>

#include "SimFixture.h"
#include "support/TempFolder.h"

namespace {

using kx::test::ScopedEnv;
using kx::test::SimRegistry;
using Discovery = SimRegistry;

// Collects the MxIds in listing order, so a comparison checks order as well as membership.
std::vector<std::string> mxids(const std::vector<dai::DeviceInfo>& infos)
{
    std::vector<std::string> ids;
    for (const auto& info : infos)
        ids.push_back(info.getMxId());
    return ids;
}

TEST_F(Discovery, DefaultRegistryHoldsOneOakDOnUsb)
{
    // loadDefault fills the registry with a single device, unbooted on USB under the name 1.3.
    daisim::registry().loadDefault();
    auto devices = dai::DeviceBase::getAllAvailableDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].mxid, "0000000000000000A1");
    EXPECT_EQ(devices[0].name, "1.3");
    EXPECT_EQ(devices[0].state, X_LINK_UNBOOTED);
    EXPECT_EQ(devices[0].protocol, X_LINK_USB_VSC);
}

TEST_F(Discovery, ListsFreeDevicesInRegistryOrderAndLeavesOpenOnesOut)
{
    // The devices are added out of MxId order on purpose: the listing must keep them as added (B2,
    // A1, C3), not sorted.
    daisim::registry().add(spec("0000000000000000B2", "169.254.1.222", "oakdpropoe"));
    daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    daisim::registry().add(spec("0000000000000000C3", "1.4.2", "oakdlite"));

    auto listed = dai::DeviceBase::getAllAvailableDevices();
    EXPECT_EQ(mxids(listed), (std::vector<std::string>{"0000000000000000B2", "0000000000000000A1", "0000000000000000C3"}));
    // The two presets start in different states: B2 waits in its bootloader, while A1 is unbooted.
    EXPECT_EQ(listed[0].state, X_LINK_BOOTLOADER);
    EXPECT_EQ(listed[1].state, X_LINK_UNBOOTED);

    {
        // Opening A1 in this block boots it, and while it is open it is neither listed nor found
        // by MxId; once the block ends and the device is destroyed, all three are listed again.
        dai::Device open(listed[1]);
        EXPECT_EQ(daisim::registry().find("0000000000000000A1")->state(), X_LINK_BOOTED);
        EXPECT_EQ(mxids(dai::DeviceBase::getAllAvailableDevices()),
                  (std::vector<std::string>{"0000000000000000B2", "0000000000000000C3"}));
        EXPECT_FALSE(std::get<0>(dai::DeviceBase::getDeviceByMxId("0000000000000000A1")));
    }
    EXPECT_EQ(dai::DeviceBase::getAllAvailableDevices().size(), 3u);
}

TEST_F(Discovery, LooksUpByExactMxId)
{
    daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    daisim::registry().add(spec("0000000000000000B2", "169.254.1.222", "oakdpropoe"));

    // The keys that must miss are a lowercase hex digit, a key one digit short (17 characters) and
    // the device's name.
    struct Case {
        std::string key;
        std::string found; // empty: not found
    } cases[] = {
        {"0000000000000000A1", "0000000000000000A1"},
        {"0000000000000000B2", "0000000000000000B2"},
        {"0000000000000000a1", ""},
        {"000000000000000A1", ""},
        {"1.3", ""}, // a name is not an MxId
    };
    for (const auto& c : cases) {
        auto [found, info] = dai::DeviceBase::getDeviceByMxId(c.key);
        EXPECT_EQ(found, !c.found.empty()) << c.key;
        if (found) {
            EXPECT_EQ(info.mxid, c.found) << c.key;
        }
    }
    // Five lookups ran, yet exactly one recorded entry is expected on A1.
    auto a1 = daisim::registry().find("0000000000000000A1");
    EXPECT_EQ(a1->lookups(), (std::vector<std::string>{"getDeviceByMxId"}));
}

TEST_F(Discovery, MxIdLookupSkipsDevicesNeitherUnbootedNorInTheirBootloader)
{
    auto spec = this->spec("0000000000000000A1", "1.3", "oakd");
    // A flash-booted device is still listed, but the MxId lookup refuses it.
    spec.faults.deviceState = X_LINK_FLASH_BOOTED;
    daisim::registry().add(spec);
    EXPECT_FALSE(std::get<0>(dai::DeviceBase::getDeviceByMxId("0000000000000000A1")));
    EXPECT_EQ(dai::DeviceBase::getAllAvailableDevices().size(), 1u);
}

TEST_F(Discovery, FaultsHideDevicesOrBreakTheListing)
{
    auto hidden = daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    auto elsewhere = daisim::registry().add(spec("0000000000000000B2", "1.4", "oakd"));
    // hidden drops A1 from both the listing and the lookup, while inUseElsewhere drops B2 from the
    // listing and makes opening it throw.
    hidden.updateFaults([](daisim::Faults& f) { f.hidden = true; });
    elsewhere.updateFaults([](daisim::Faults& f) { f.inUseElsewhere = true; });
    EXPECT_TRUE(dai::DeviceBase::getAllAvailableDevices().empty());
    EXPECT_FALSE(std::get<0>(dai::DeviceBase::getDeviceByMxId("0000000000000000A1")));
    EXPECT_THROW(dai::Device{dai::DeviceInfo("1.4", "0000000000000000B2", X_LINK_UNBOOTED, X_LINK_USB_VSC,
                                             X_LINK_MYRIAD_X, X_LINK_SUCCESS)},
                 std::runtime_error);

    // With listingThrows set, the listing throws a runtime_error carrying exactly that text; FAIL
    // runs only if the call returned.
    elsewhere.updateFaults([](daisim::Faults& f) { f.listingThrows = "XLink search failed"; });
    try {
        dai::DeviceBase::getAllAvailableDevices();
        FAIL() << "listing did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "XLink search failed");
    }
}

TEST_F(Discovery, LookupWaitsForAHotPluggedDeviceWithinTheSearchTimeout)
{
    // A lookup that waits sleeps until the device is plugged in, however late it starts;
    // one that gives up does so at once, as the device comes only in an hour. The time
    // until the plug-in is long enough for the listing right after the add to miss it.
    daisim::registry().setTimeScale(0.25);
    // Each row pairs the environment value with the moment the device is plugged in and whether
    // the lookup should find it. The non-numeric row still finds the device, because its 2500 ms
    // wait fits within the default.
    struct Case {
        const char* timeoutMs; // DEPTHAI_SEARCH_TIMEOUT, read as milliseconds; the default is 3000
        std::chrono::milliseconds appearAfter;
        bool found;
    } cases[] = {{"200000", std::chrono::milliseconds(2500), true},
                 {"500", std::chrono::hours(1), false},
                 {"not a number", std::chrono::milliseconds(2500), true}};
    int n = 0;
    for (const auto& c : cases) {
        // The setting is declared inside the loop body, so it lasts for one case only.
        ScopedEnv timeout("DEPTHAI_SEARCH_TIMEOUT", std::string(c.timeoutMs));
        // n++ supplies this case's last digit, and the name below uses the incremented n, so the
        // first case gets an MxId ending in 0 and the name 1.1.
        const std::string mxid = "00000000000000000" + std::to_string(n++);
        auto s = spec(mxid, "1." + std::to_string(n), "oakd");
        s.faults.appearAfter = c.appearAfter;
        daisim::registry().add(s);
        // A listing right after the add must miss the device; only the waiting lookup may see it.
        const auto listed = mxids(dai::DeviceBase::getAllAvailableDevices());
        EXPECT_EQ(std::find(listed.begin(), listed.end(), mxid), listed.end()) << "listed before it is plugged in";
        EXPECT_EQ(std::get<0>(dai::DeviceBase::getDeviceByMxId(mxid)), c.found) << c.timeoutMs;
    }
}

TEST_F(Discovery, UnpluggedDevicesDisappearAndAddedOnesAppear)
{
    daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    // Adding a second device with the same MxId throws invalid_argument, even under another name.
    EXPECT_THROW(daisim::registry().add(spec("0000000000000000A1", "1.4", "oakd")), std::invalid_argument);
    daisim::registry().add(spec("0000000000000000B2", "1.4", "oak1"));
    // remove returns true when it took a device out and false when that MxId was already gone.
    EXPECT_TRUE(daisim::registry().remove("0000000000000000A1"));
    EXPECT_FALSE(daisim::registry().remove("0000000000000000A1"));
    EXPECT_EQ(mxids(dai::DeviceBase::getAllAvailableDevices()), std::vector<std::string>{"0000000000000000B2"});
}

TEST_F(Discovery, ConfigurationFileReplacesTheList)
{
    kx::test::TempFolder folder;
    const auto file = folder / "sim.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadConfig reads it.
    std::ofstream(file) << R"({"timeScale": 0.5, "devices": [
        {"mxid": "0000000000000000D4", "name": "169.254.1.10", "preset": "oakdpropoe", "mode": "step",
         "faults": {"productName": "OAK-X", "startupLogs": [{"level": 3, "text": "warm", "atMs": 5}]}},
        {"mxid": "0000000000000000E5", "name": "2.1", "preset": "oakdlite"}]})";
    daisim::registry().loadConfig(file);
    EXPECT_EQ(daisim::registry().timeScale(), 0.5);
    auto devices = daisim::registry().devices();
    ASSERT_EQ(devices.size(), 2u);
    // The JSON mode step becomes Mode::Step, and the second entry, which names no mode, gets
    // RealTime.
    EXPECT_EQ(devices[0].spec().mode, daisim::Mode::Step);
    EXPECT_EQ(devices[0].faults().productName, "OAK-X");
    ASSERT_EQ(devices[0].faults().startupLogs.size(), 1u);
    // atMs 5 is read as a delay of 5 milliseconds.
    EXPECT_EQ(devices[0].faults().startupLogs[0].at, std::chrono::milliseconds(5));
    EXPECT_EQ(devices[1].spec().preset, "oakdlite");
    EXPECT_EQ(devices[1].spec().mode, daisim::Mode::RealTime);

    // Rewriting the file with an unknown preset must throw and keep the two devices loaded above.
    std::ofstream(file) << R"({"devices": [{"preset": "nonesuch"}]})";
    EXPECT_THROW(daisim::registry().loadConfig(file), std::invalid_argument);
    EXPECT_EQ(daisim::registry().devices().size(), 2u) << "a refused configuration changes nothing";
}

} // namespace
