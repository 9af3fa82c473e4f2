// Process services: the host version, quit tasks and loading externals.
#pragma once

#include <filesystem>
#include <string>

namespace kxhost {

void setMaxVersion(short version);

// Runs each installed quit task once, in the order installed.
void runQuitTasks();

// dlopen (RTLD_NOW | RTLD_LOCAL) and ext_main, once per library; externals never unload.
// Throws std::runtime_error with the loader's text on failure.
void loadExternal(const std::filesystem::path& path);

} // namespace kxhost
