// The C++ object inside a box of a class that the object wrapper (max/MaxCppBase.h) made.
#pragma once

#include "platform/max/Host.h"

namespace kx::test {

// Only for boxes of a class this binary registered itself: a class of a loaded external has
// its own copy of T, whose members this binary must not call.
template <class T>
T& objectIn(const kxhost::Box& box)
{
    return *reinterpret_cast<typename T::JitObject*>(box.jitterObject())->wrapped();
}

} // namespace kx::test
