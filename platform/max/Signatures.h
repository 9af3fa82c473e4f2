// The signatures under which the host calls the functions registered with it, and the
// calls from the pointer-sized words of object_method and object_new through a function's
// own signature. A registered function travels as `method`; calling it through any other
// type than its own is undefined behaviour, so every call goes through one of these.
#pragma once

#include "platform/max/MethodCast.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace kxhost {

// Messages, by the argument type they were registered with.
using BangMethod = void(void*);                            // A_NOTHING
using LongMethod = void(void*, t_atom_long);               // A_LONG
using FloatMethod = void(void*, double);                   // A_FLOAT
using SymbolMethod = void(void*, t_symbol*);               // A_SYM
using GimmeMethod = void(void*, t_symbol*, long, t_atom*); // A_GIMME

// Constructors and the free function.
using PlainNew = void*();                         // no argument types
using GimmeNew = void*(t_symbol*, long, t_atom*); // A_GIMME
using FreeMethod = void(void*);

// The private (A_CANT) methods the host itself calls by name.
using NotifyMethod = t_max_err(void*, t_symbol*, t_symbol*, void*, void*);
using AssistMethod = void(void*, void*, long, long, char*);

// A call deferred to the main thread (defer, defer_low, defer_medium).
using DeferredMethod = void(void*, t_symbol*, short, t_atom*);

// Attribute accessors.
using AttributeGetter = t_max_err(t_object*, t_object*, long*, t_atom**);
using AttributeSetter = t_max_err(t_object*, t_object*, long, t_atom*);

// Calls fn with the first `count` of at most 9 words (missing ones read as 0) converted to
// its parameters; what it answers comes back as a word.
using WordCall = void* (*)(method fn, long count, const intptr_t* words);

inline constexpr std::size_t maxWords = 9;

template <class T>
concept Word = std::is_pointer_v<T> || (std::is_integral_v<T> && sizeof(T) <= sizeof(intptr_t));

template <class F>
struct WordCaller;

template <class R, class... P>
    requires(std::is_void_v<R> || Word<R>) && (Word<P> && ...) && (sizeof...(P) <= maxWords)
struct WordCaller<R(P...)> {
    static void* call(method fn, long count, const intptr_t* words)
    {
        intptr_t w[sizeof...(P) + 1] = {};
        for (long i = 0; i < count && i < static_cast<long>(sizeof...(P)); ++i)
            w[i] = words[i];
        return invoke(from_method<R(P...)>(fn), w, std::index_sequence_for<P...>{});
    }

private:
    template <class T>
    static T from(intptr_t word)
    {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(word);
        else
            return static_cast<T>(word);
    }

    template <std::size_t... I>
    static void* invoke(R (*f)(P...), const intptr_t* w, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) {
            f(from<P>(w[I])...);
            return nullptr;
        } else if constexpr (std::is_pointer_v<R>) {
            return const_cast<void*>(static_cast<const void*>(f(from<P>(w[I])...)));
        } else {
            return reinterpret_cast<void*>(static_cast<intptr_t>(f(from<P>(w[I])...)));
        }
    }
};

// A function of the host's own with the call that reaches it from words.
struct TypedFunction {
    method fn = nullptr;
    WordCall call = nullptr;
};

template <class F>
TypedFunction typed(F* fn)
{
    return {as_method(fn), &WordCaller<F>::call};
}

} // namespace kxhost
