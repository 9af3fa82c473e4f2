// kx.oriel in the patch runner: `firmware version` answers on the dump outlet with one row
// per firmware, for simulated cameras named by MxId or address, and a malformed form
// answers with one error naming the forms it takes.
#include "support/ShellRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Outcome = kx::test::ShellOutcome;

Outcome runScript(const kx::test::TempFolder& folder, const std::string& script)
{
    const auto scriptFile = folder / "script.kxp";
    std::ofstream(scriptFile) << script;
    const std::string command = "XDG_DATA_HOME=" + (folder / "home").string() + " " + KXPATCH + " --external " +
                                KX_ORIEL_EXTERNAL + " " + scriptFile.string();
    return kx::test::runShell(command, folder / "err.txt");
}

// The lines of the transcript that start with `prefix`.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

TEST(KxpatchFirmware, FirmwareVersionPrintsTheRowsOnTheDumpOutlet)
{
    kx::test::TempFolder folder;
    std::ofstream(folder / "cameras.json") << R"({"devices": [
        {"mxid": "18443010C1D2E3F400", "name": "169.254.1.222", "preset": "oakdpropoe", "mode": "step"},
        {"mxid": "14442C10D13EABCE00", "name": "1.3", "preset": "oakd", "mode": "step"}]})";
    const Outcome result = runScript(folder, "sim config " + (folder / "cameras.json").string() + R"(
new kx.oriel
send firmware version 18443010C1D2E3F400
expect out firmware version 18443010C1D2E3F400 imu BMI270
send firmware version
send firmware version 14442C10D13EABCE00 now
send firmware version 1.3
expect out firmware version 1.3 imu BMI270 3.2.0 no-update 3.2.0
quit
)");
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    const std::vector<std::string> expected{
        "out[5] firmware version 18443010C1D2E3F400 bootloader factory-network 0.0.24 update 0.0.28",
        "out[5] firmware version 18443010C1D2E3F400 imu BMI270 3.1.0 update 3.2.0",
        "out[5] firmware version 1.3 imu BMI270 3.2.0 no-update 3.2.0",
    };
    EXPECT_EQ(linesStarting(result.out, "out["), expected);
    const std::string usage =
        "error[kx.oriel] Invalid firmware message: takes version ID, or update ID KIND (imu or bootloader)";
    EXPECT_EQ(linesStarting(result.out, "error["), (std::vector<std::string>{usage, usage})) << result.out;
}

} // namespace
