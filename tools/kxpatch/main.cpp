// kxpatch [--external PATH]... SCRIPT
// Loads externals into the headless host and drives them like a patch; SCRIPT may be "-"
// for standard input.
#include "tools/kxpatch/Runner.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> externals;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--external" && i + 1 < argc)
            externals.push_back(argv[++i]);
        else if (script.empty() && (arg == "-" || arg.rfind("--", 0) != 0))
            script = arg;
        else {
            std::cerr << "usage: kxpatch [--external PATH]... SCRIPT\n";
            return 2;
        }
    }
    if (script.empty()) {
        std::cerr << "usage: kxpatch [--external PATH]... SCRIPT\n";
        return 2;
    }

    // The script is opened before any external loads, so that a script that cannot be read
    // stops the run with the system's reason alone.
    std::ifstream file;
    if (script != "-") {
        std::error_code error;
        if (std::filesystem::is_directory(script, error)) {
            std::cerr << "kxpatch: cannot read " << script << ": it is a folder\n";
            return 2;
        }
        errno = 0;
        file.open(script);
        if (!file) {
            const int reason = errno;
            std::cerr << "kxpatch: cannot read " << script << ": "
                      << (reason != 0 ? std::generic_category().message(reason) : "it cannot be opened") << '\n';
            return 2;
        }
    }

    kxpatch::Runner runner(std::cout, std::cerr);
    for (const auto& external : externals)
        if (!runner.load(external))
            return 1;
    return runner.run(script == "-" ? std::cin : file);
}
