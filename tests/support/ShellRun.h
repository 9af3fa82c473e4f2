// A command line run through the shell as a child process, with what it printed and how it
// ended, for the tests that drive the patch runner as a user does.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kx::test {

struct ShellOutcome {
    int status = -1; // the exit code; -1 when the child did not exit by itself
    std::string out;
    std::string err;
};

// Runs `command` with its standard error sent to `errFile`, which is read back once it ends.
inline ShellOutcome runShell(const std::string& command, const std::filesystem::path& errFile)
{
    ShellOutcome result;
    FILE* pipe = ::popen((command + " 2>" + errFile.string()).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream err;
    err << std::ifstream(errFile).rdbuf();
    result.err = err.str();
    return result;
}

} // namespace kx::test
