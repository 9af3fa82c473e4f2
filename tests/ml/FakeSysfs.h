// A sysfs tree in a temporary folder, laid out as the kernel lays out its own: each PCI
// device a folder under devices/ linked from bus/pci/devices, its driver a link into
// bus/pci/drivers, the driver's module a link from there into module/.
#pragma once

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kx::test {

struct FakePciDevice {
    std::string busId;
    std::map<std::string, std::string> files; // attribute file name to its text
    std::string driver;                       // none when empty
    std::string module;                       // the driver's module link; none when empty, as for some built-in drivers
};

struct FakeModule {
    std::string name;
    std::string version; // the text of its version file
};

class FakeSysfs {
public:
    FakeSysfs(const std::vector<FakePciDevice>& devices, const std::vector<FakeModule>& modules)
    {
        namespace fs = std::filesystem;
        fs::create_directories(root() / "bus/pci/devices");
        for (const FakePciDevice& device : devices) {
            const fs::path folder = root() / "devices/pci0000:00" / device.busId;
            fs::create_directories(folder);
            fs::create_directory_symlink("../../../devices/pci0000:00/" + device.busId,
                                         root() / "bus/pci/devices" / device.busId);
            for (const auto& [name, text] : device.files)
                write(folder / name, text);
            if (device.driver.empty())
                continue;
            const fs::path driver = root() / "bus/pci/drivers" / device.driver;
            fs::create_directories(driver);
            fs::create_directory_symlink("../../../bus/pci/drivers/" + device.driver, folder / "driver");
            if (!device.module.empty() && !fs::exists(driver / "module")) {
                fs::create_directories(root() / "module" / device.module);
                fs::create_directory_symlink("../../../../module/" + device.module, driver / "module");
            }
        }
        for (const FakeModule& module : modules) {
            fs::create_directories(root() / "module" / module.name);
            write(root() / "module" / module.name / "version", module.version);
        }
    }

    const std::filesystem::path& root() const { return folder_.path(); }

private:
    static void write(const std::filesystem::path& file, const std::string& text)
    {
        std::ofstream(file, std::ios::binary) << text;
    }

    TempFolder folder_;
};

// Display devices as the kernel lists them.
inline FakePciDevice nvidiaGpu(std::string busId = "0000:01:00.0")
{
    return {std::move(busId), {{"class", "0x030000\n"}, {"vendor", "0x10de\n"}, {"device", "0x2684\n"}}, "nvidia",
            "nvidia"};
}

inline const FakeModule nvidiaModule{"nvidia", "550.54.14\n"};

// A 3D controller under a driver that publishes no version.
inline FakePciDevice nouveauGpu(std::string busId = "0000:02:00.0")
{
    return {std::move(busId), {{"class", "0x030200\n"}, {"vendor", "0x10de\n"}, {"device", "0x1eb8\n"}}, "nouveau",
            "nouveau"};
}

// A virtual machine's display: the PCI device is the built-in virtio transport's, which has
// no module link, and virtio-gpu sits on the virtio bus behind it.
inline FakePciDevice virtioGpu(std::string busId = "0000:00:02.0")
{
    return {std::move(busId), {{"class", "0x030000\n"}, {"vendor", "0x1af4\n"}, {"device", "0x1050\n"}},
            "virtio-pci", ""};
}

inline const FakeModule virtioModule{"virtio_pci", "1\n"};

inline FakePciDevice hostBridge()
{
    return {"0000:00:00.0", {{"class", "0x060000\n"}, {"vendor", "0x8086\n"}, {"device", "0x1237\n"}}, "", ""};
}

inline FakePciDevice networkCard()
{
    return {"0000:00:03.0", {{"class", "0x020000\n"}, {"vendor", "0x8086\n"}, {"device", "0x100e\n"}}, "e1000",
            "e1000"};
}

} // namespace kx::test
