// The @name of a kx.oriel box: other objects find the box by it, so one box at a time holds
// each name, process-wide.
#pragma once

#include "platform/max/MaxApi.h"

namespace kx {

class InstanceName {
public:
    // A fresh unique name from the host.
    InstanceName();
    ~InstanceName();
    InstanceName(const InstanceName&) = delete;
    InstanceName& operator=(const InstanceName&) = delete;

    t_symbol* symbol() const noexcept { return symbol_; }
    // Takes `name` in place of the one held: false, keeping the name held, when another box
    // holds it.
    bool rename(t_symbol* name);

    // The held symbol as a member, for the attribute's default getter.
    static constexpr t_symbol* InstanceName::*member() noexcept { return &InstanceName::symbol_; }

private:
    t_symbol* symbol_ = nullptr;
};

} // namespace kx
