/*
 * Keeps a locked map from serial to object so that a deferred message can look its object up
 * again. A message for the main thread is packed as serial, inlet, then arguments, and unpacked
 * with the same layout when it runs.
 */
#include "max/MainThreadMessages.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

namespace kx::max {
namespace {

// The serial and the inlet lead the deferred atoms.
constexpr long leadingAtoms = 2;

} // namespace

std::uint64_t LiveObjects::enlist(void* object)
{
    std::scoped_lock lock(mutex_);
    // Incremented before use, so serial 0 is never given and the first object gets 1.
    const std::uint64_t serial = ++next_;
    objects_.emplace(serial, object);
    return serial;
}

void LiveObjects::delist(std::uint64_t serial) noexcept
{
    std::scoped_lock lock(mutex_);
    objects_.erase(serial);
}

void* LiveObjects::find(std::uint64_t serial) const
{
    std::scoped_lock lock(mutex_);
    const auto found = objects_.find(serial);
    return found == objects_.end() ? nullptr : found->second;
}

void deferMessage(void* ob, method fn, t_symbol* selector, std::uint64_t serial, long inlet, long argc,
                  const t_atom* argv)
{
    if (argc < 0 || argv == nullptr)
        argc = 0;
    // The deferred call counts its atoms in a short, so the arguments and the two leading atoms
    // together may not pass SHRT_MAX: 32765 arguments still fit.
    if (argc > SHRT_MAX - leadingAtoms)
        throw std::length_error(fmt::format("{}: {} arguments are more than a message deferred to the main thread "
                                            "carries ({})",
                                            selector ? selector->s_name : "", argc, SHRT_MAX - leadingAtoms));
    std::vector<t_atom> atoms(static_cast<std::size_t>(argc + leadingAtoms));
    atom_setlong(&atoms[0], static_cast<t_atom_long>(serial));
    atom_setlong(&atoms[1], inlet);
    std::copy(argv, argv + argc, atoms.begin() + leadingAtoms);
    defer_medium(ob, fn, selector, static_cast<short>(atoms.size()), atoms.data());
}

std::optional<DeferredMessage> deferredMessage(short argc, const t_atom* argv) noexcept
{
    // Too few atoms, or leading atoms that are not longs, give no message.
    if (argc < leadingAtoms || argv == nullptr || argv[0].a_type != A_LONG || argv[1].a_type != A_LONG)
        return std::nullopt;
    return DeferredMessage{static_cast<std::uint64_t>(atom_getlong(&argv[0])),
                           static_cast<std::int32_t>(atom_getlong(&argv[1])), atoms(argc - leadingAtoms, argv + 2)};
}

} // namespace kx::max
