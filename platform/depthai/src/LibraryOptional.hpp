// The library's optional from the standard one the simulator keeps its state in: the
// public type does not convert from it on purpose.
#pragma once

#include <optional>

#include "depthai-shared/common/optional.hpp"

namespace dai {

template <class T>
tl::optional<T> libraryOptional(const std::optional<T>& value)
{
    if (value)
        return *value;
    return tl::nullopt;
}

} // namespace dai
