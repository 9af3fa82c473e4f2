// A module start-up in a child process of its own (a start-up happens once per process), in a
// module folder made for it, and what the Max console shows of it.
#pragma once

#include "platform/max/Host.h"
#include "support/TempFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kx::test {

constexpr const char* externalFile = "kx.oriel.so";
constexpr const char* deviceRuntime = "libdepthai-core.so";
constexpr const char* inferenceRuntime = "libonnxruntime.so.1";

// Each console stream ends its line.
inline const std::string noMachineLearning =
    "warning: kx.oriel missing optional machine learning runtime libonnxruntime.so.1\n";
inline const std::string noBodyTracking = "warning: kx.oriel missing optional body tracking runtime libonnxruntime.so.1\n";

// A module folder holding links to the named files of the build's external folder.
class ModuleFolder {
public:
    explicit ModuleFolder(const std::vector<const char*>& files)
    {
        const std::filesystem::path built = KX_EXTERNAL_FOLDER;
        for (const char* file : files)
            std::filesystem::create_symlink(built / file, folder_ / file);
    }
    std::string path() const { return folder_.path().string() + "/"; }

private:
    TempFolder folder_;
};

// The start-up's console lines in order: "banner" for the run of post-level lines, the
// level and text for the others; a line with an owner is marked, for none should have one.
inline std::vector<std::string> consoleLines(const kxhost::Host& host)
{
    std::vector<std::string> lines;
    for (const auto& e : host.recorder().events()) {
        if (e.kind != kxhost::EventKind::post)
            continue;
        std::string line = e.level == kxhost::PostLevel::post    ? "banner"
                           : e.level == kxhost::PostLevel::warn  ? "warning: " + e.text
                           : e.level == kxhost::PostLevel::error ? "error: " + e.text
                                                                 : "other: " + e.text;
        if (e.owner != nullptr)
            line += " (owned)";
        if (line != "banner" || lines.empty() || lines.back() != "banner")
            lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> bannerOf(const kxhost::Host& host)
{
    std::vector<std::string> lines;
    for (const auto& e : host.recorder().events())
        if (e.kind == kxhost::EventKind::post && e.level == kxhost::PostLevel::post)
            lines.push_back(e.text);
    return lines;
}

// The items of the two inference menus of the class, those of "skelcompute" first.
inline std::vector<std::string> inferenceMenus(const kxhost::Host& host)
{
    std::vector<std::string> menus;
    for (const char* name : {"skelcompute", "mlcompute"})
        for (const auto& a : host.attributes("kx.oriel"))
            if (a.name == name)
                for (const auto& item : a.enumvals)
                    menus.push_back(fmt::format("{}: {}", name, atom_getsym(&item)->s_name));
    return menus;
}

// Runs `check` in the child with a host and a per-user folder of its own, then exits with
// 0 when it recorded no failure, after writing the failures where the parent reports them.
// The check's own objects are gone by then.
template <class Check>
[[noreturn]] void inChild(Check check)
{
    {
        TempFolder userData;
        ScopedEnv xdg("XDG_DATA_HOME", userData.path().string());
        kxhost::Host host;
        check(host);
    }
    const auto& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i)
        std::fprintf(stderr, "%s\n", result.GetTestPartResult(i).message());
    std::exit(result.Failed() ? 1 : 0);
}

} // namespace kx::test
