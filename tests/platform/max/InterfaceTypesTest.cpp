// The interface's types are the real SDK's, so that code that builds here builds against it:
// checked when this file compiles.
#include "platform/max/MaxApi.h"

#include <cstdint>
#include <type_traits>

namespace kxhost::test {
namespace {

template <class T>
concept Complete = requires { sizeof(T); };

// Not variadic: a function of another signature is cast to it and back before a call.
static_assert(std::is_same_v<method, void* (*)(void*)>);

// A type of its own that no code here can see into; a dictionary passed where a t_object* is
// wanted is cast.
static_assert(std::is_same_v<t_dictionary, struct _dictionary>);
static_assert(!std::is_same_v<t_dictionary, t_object>);
static_assert(!Complete<t_dictionary>);
static_assert(!std::is_convertible_v<t_dictionary*, t_object*>);

static_assert(std::is_same_v<t_ptr_uint, std::uintptr_t>);
static_assert(std::is_same_v<t_ptr_size, std::uintptr_t>);

} // namespace
} // namespace kxhost::test
