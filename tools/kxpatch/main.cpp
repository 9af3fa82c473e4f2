// kxpatch [--external PATH]... SCRIPT
// Loads externals into the headless host and drives them like a patch; SCRIPT may be "-"
// for standard input.
#include "tools/kxpatch/Runner.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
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

    kxpatch::Runner runner(std::cout, std::cerr);
    for (const auto& external : externals)
        if (!runner.load(external))
            return 1;
    if (script == "-")
        return runner.run(std::cin);
    std::error_code error;
    if (std::filesystem::is_directory(script, error)) {
        std::cerr << "kxpatch: cannot read " << script << ": it is a folder\n";
        return 2;
    }
    std::ifstream in(script);
    if (!in) {
        std::cerr << "kxpatch: cannot read " << script << '\n';
        return 2;
    }
    return runner.run(in);
}
