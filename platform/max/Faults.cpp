/*
 * Keeps a mutex-guarded countdown for each armed call name. Each check of an armed name counts
 * down, and the check that reaches zero fails and disarms the name.
 */
#include "platform/max/Faults.h"

#include <map>
#include <mutex>
#include <string>

namespace kxhost {
namespace {

struct Armed {
    std::mutex mutex;
    std::map<std::string, int, std::less<>> remaining;
};

Armed& armed()
{
    static Armed instance;
    return instance;
}

} // namespace

void failCall(std::string_view call, int nth)
{
    std::scoped_lock lock(armed().mutex);
    armed().remaining[std::string(call)] = nth < 1 ? 1 : nth;
}

void clearFaults()
{
    std::scoped_lock lock(armed().mutex);
    armed().remaining.clear();
}

bool injectedFailure(std::string_view call)
{
    std::scoped_lock lock(armed().mutex);
    auto found = armed().remaining.find(call);
    if (found == armed().remaining.end())
        return false;
    // With nth 3, the first two checks leave 2 and 1 and return false; the third reaches 0, is
    // erased and fails.
    if (--found->second > 0)
        return false;
    armed().remaining.erase(found);
    return true;
}

} // namespace kxhost
