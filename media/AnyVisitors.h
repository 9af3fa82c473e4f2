// A process-wide registry, by payload type, of the functions that read a type-erased
// payload: it lets a frame be built over an object of another library without this code
// knowing that library.
#pragma once

#include <fmt/format.h>

#include <any>
#include <functional>
#include <optional>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace kx::utility {

// Filled while the module starts, before any payload exists, and only read afterwards:
// the registry takes no lock.
template <class R, class... Args>
class AnyVisitors {
public:
    template <class T>
    using Visitor = std::function<R(const T&, Args...)>;

    // A second visitor for a type already present is ignored: the first one stays.
    template <class T>
    static void add(Visitor<T> visitor)
    {
        registry().try_emplace(std::type_index(typeid(T)),
                               [visitor = std::move(visitor)](const std::any& payload, Args... args) {
                                   return visitor(*std::any_cast<T>(&payload), args...);
                               });
    }

    // The result of the visitor for the held type; an empty payload has the type void.
    static R visit(const std::any& payload, Args... args)
    {
        const auto& visitors = registry();
        const auto found = visitors.find(std::type_index(payload.type()));
        if (found == visitors.end())
            throw std::runtime_error(fmt::format("no any_visitor for type {}", payload.type().name()));
        return found->second(payload, args...);
    }

    // The same, or nothing when no visitor reads the held type.
    static std::optional<R> tryVisit(const std::any& payload, Args... args)
    {
        const auto& visitors = registry();
        const auto found = visitors.find(std::type_index(payload.type()));
        if (found == visitors.end())
            return std::nullopt;
        return found->second(payload, args...);
    }

private:
    static std::unordered_map<std::type_index, std::function<R(const std::any&, Args...)>>& registry()
    {
        static std::unordered_map<std::type_index, std::function<R(const std::any&, Args...)>> visitors;
        return visitors;
    }
};

} // namespace kx::utility
