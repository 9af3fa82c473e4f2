/*
 * Maps atom type tags to symbols and publishes a flag telling any thread that the host's standard
 * symbols are fetched.
 */
#include "max/Symbols.h"

#include <atomic>

namespace kx::max {
namespace {

// Read by console streams on any thread.
std::atomic<bool> hostSymbols{false};

} // namespace

t_symbol* atomTypeSymbol(short atomType) noexcept
{
    if (atomType < 0 || static_cast<std::size_t>(atomType) >= atomTypeSymbols.size())
        return atomTypeSymbols[0];
    return atomTypeSymbols[static_cast<std::size_t>(atomType)];
}

void initializeHostSymbols() noexcept
{
    common_symbols_init();
    // Release here and acquire in hostSymbolsReady: a thread that reads true also sees the symbols
    // common_symbols_init set.
    hostSymbols.store(true, std::memory_order_release);
}

bool hostSymbolsReady() noexcept
{
    return hostSymbols.load(std::memory_order_acquire);
}

} // namespace kx::max
