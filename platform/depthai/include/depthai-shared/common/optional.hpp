// The library's optional type. It is its own type, as the vendor's is: it neither converts
// to nor from std::optional, so callers hold what the library returns with `auto`.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tl {

// Only the `nullopt` constant can produce a value of this type, because the constructor is
// explicit and needs two private tag arguments, so a bare `{}` never converts to nullopt_t.
struct nullopt_t {
    struct do_not_use {};
    constexpr explicit nullopt_t(do_not_use, do_not_use) noexcept {}
};
inline constexpr nullopt_t nullopt{nullopt_t::do_not_use{}, nullopt_t::do_not_use{}};

class bad_optional_access : public std::exception {
public:
    const char* what() const noexcept override { return "Optional has no value"; }
};

// Holds its value in a std::optional. value() checks for emptiness first, while operator* and
// operator-> do not, so those two must only be used after has_value() returns true.
template <class T>
class optional {
    // A value of T is made from U, unless U is an optional, an empty marker or an in-place tag.
    template <class U>
    static constexpr bool fromValue = std::is_constructible_v<T, U&&> &&
                                      !std::is_same_v<std::remove_cvref_t<U>, optional> &&
                                      !std::is_same_v<std::remove_cvref_t<U>, nullopt_t> &&
                                      !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>;

public:
    using value_type = T;

    constexpr optional() noexcept = default;
    constexpr optional(nullopt_t) noexcept {}
    template <class... Args>
    constexpr explicit optional(std::in_place_t, Args&&... args) : value_(std::in_place, std::forward<Args>(args)...)
    {
    }
    // The constructor is explicit exactly when U does not implicitly convert to T. For example,
    // optional<std::string> accepts a const char* implicitly, but a type that has only an explicit
    // constructor must be wrapped by direct initialisation.
    template <class U = T, std::enable_if_t<fromValue<U>, bool> = true>
    constexpr explicit(!std::is_convertible_v<U&&, T>) optional(U&& value) : value_(std::forward<U>(value))
    {
    }

    optional& operator=(nullopt_t) noexcept
    {
        value_.reset();
        return *this;
    }
    // Assigning a value into a full optional assigns to the held T. Assigning into an empty one
    // constructs the T.
    template <class U = T, std::enable_if_t<fromValue<U> && std::is_assignable_v<T&, U&&>, bool> = true>
    optional& operator=(U&& value)
    {
        value_ = std::forward<U>(value);
        return *this;
    }

    constexpr bool has_value() const noexcept { return value_.has_value(); }
    constexpr explicit operator bool() const noexcept { return value_.has_value(); }

    // The comma expression runs checked() before dereferencing. An empty optional therefore throws
    // bad_optional_access instead of reading storage.
    constexpr T& value() & { return checked(), *value_; }
    constexpr const T& value() const& { return checked(), *value_; }
    constexpr T&& value() && { return checked(), std::move(*value_); }

    // This does no check, so calling it on an empty optional is undefined.
    constexpr T& operator*() & noexcept { return *value_; }
    constexpr const T& operator*() const& noexcept { return *value_; }
    constexpr T&& operator*() && noexcept { return std::move(*value_); }
    constexpr T* operator->() noexcept { return &*value_; }
    constexpr const T* operator->() const noexcept { return &*value_; }

    // static_cast lets the fallback reach T through an explicit conversion too. Either way the
    // result is a copy.
    template <class U>
    constexpr T value_or(U&& fallback) const&
    {
        return value_.has_value() ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    constexpr T value_or(U&& fallback) &&
    {
        // This moves the value out, but the optional stays full and holds the moved-from T.
        return value_.has_value() ? std::move(*value_) : static_cast<T>(std::forward<U>(fallback));
    }

    // Any held value is destroyed first. The returned reference refers to the newly built T.
    template <class... Args>
    T& emplace(Args&&... args)
    {
        return value_.emplace(std::forward<Args>(args)...);
    }
    void reset() noexcept { value_.reset(); }

private:
    constexpr void checked() const
    {
        if (!value_.has_value())
            throw bad_optional_access();
    }

    // The storage only; the standard type never shows through the interface.
    std::optional<T> value_;
};

namespace detail {
// Used by the value comparison below, so that comparing with another optional or with nullopt
// picks the dedicated overloads.
template <class T>
struct isOptional : std::false_type {};
template <class T>
struct isOptional<optional<T>> : std::true_type {};
} // namespace detail

// Equality only: the language derives the reversed forms and !=.
template <class T, class U>
constexpr bool operator==(const optional<T>& a, const optional<U>& b)
{
    // Two empty optionals compare equal, and an empty and a full one compare unequal. Two full
    // ones compare their values, so optional<int>(3) == optional<long>(3) is true.
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
}
template <class T>
constexpr bool operator==(const optional<T>& a, nullopt_t) noexcept
{
    return !a.has_value();
}
template <class T, class U, std::enable_if_t<!detail::isOptional<U>::value && !std::is_same_v<U, nullopt_t>, bool> = true>
constexpr bool operator==(const optional<T>& a, const U& b)
{
    // An empty optional never equals a plain value.
    return a.has_value() && *a == b;
}

template <class T>
constexpr optional<std::decay_t<T>> make_optional(T&& value)
{
    // The argument is decayed, so make_optional("abc") yields optional<const char*> rather than an
    // array.
    return optional<std::decay_t<T>>(std::forward<T>(value));
}

} // namespace tl
