#include "max/Symbols.h"

namespace kx::max {

t_symbol* atomTypeSymbol(short atomType) noexcept
{
    if (atomType < 0 || static_cast<std::size_t>(atomType) >= atomTypeSymbols.size())
        return atomTypeSymbols[0];
    return atomTypeSymbols[static_cast<std::size_t>(atomType)];
}

} // namespace kx::max
