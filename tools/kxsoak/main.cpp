// kxsoak [--minutes M | --seconds S] [--boxes N] [--seed SEED] [--external PATH] ...
// Soaks kx.oriel boxes on simulated cameras for a while: bangs from the main and the
// scheduler thread, attribute sets good and bad, camera faults, close and open again; it
// fails on a hang, a box that does not stream again after reopening, or resident memory
// that keeps growing. Run from the sanitizer build, any sanitizer report ends it too.
#include "tools/kxsoak/Options.h"
#include "tools/kxsoak/Soak.h"

#include <iostream>

int main(int argc, char** argv)
{
    const auto options = kxsoak::parseOptions(argc, argv, KXSOAK_EXTERNAL, std::cerr);
    if (!options)
        return 2;
    return kxsoak::runSoak(*options, std::cout);
}
