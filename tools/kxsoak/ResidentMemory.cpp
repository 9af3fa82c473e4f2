#include "tools/kxsoak/ResidentMemory.h"

#include <fstream>

#include <malloc.h>
#include <unistd.h>

// Defined by the sanitizers' runtime when the program is built with one.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace kxsoak {

std::size_t residentBytes()
{
    // Pages: total program size, then resident.
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident))
        return 0;
    const long page = sysconf(_SC_PAGESIZE);
    return resident * static_cast<std::size_t>(page > 0 ? page : 4096);
}

std::size_t heapBytes()
{
    if (__sanitizer_get_current_allocated_bytes != nullptr)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace kxsoak
