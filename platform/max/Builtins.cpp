// The host's own Jitter classes, defined once on first use.
#include "platform/max/Classes.h"

#include <mutex>

namespace kxhost {

void ensureBuiltins()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerMatrixClass();
        registerMopClasses();
        registerAnimNodeClass();
        registerDictionaryClass();
    });
}

} // namespace kxhost
