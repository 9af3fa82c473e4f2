// The refusals of an action's parameter, shared by the parser and the factories.
#pragma once

#include "utility/EchoedText.h"

#include <fmt/format.h>
#include <gsl/narrow>

#include <stdexcept>
#include <string>
#include <string_view>

namespace kx {

// A refused parameter, which names its action, so that a patch's program can be answered
// with what the action takes (actionUsage).
class InvalidActionParameter : public std::invalid_argument {
public:
    InvalidActionParameter(std::string_view action, const std::string& text)
        : std::invalid_argument(text), action_(action)
    {
    }
    const std::string& action() const noexcept { return action_; }

private:
    std::string action_;
};

// "Invalid action <value>": a value where an action's name should be that names none.
class UnknownAction : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "Invalid <action> parameter(s) <what>": what is "missing", "missing size", "roi empty" or
// the offending word, as a message repeats a patch's text.
[[noreturn]] inline void throwInvalidParameter(std::string_view action, std::string_view what)
{
    throw InvalidActionParameter(action, fmt::format("Invalid {} parameter(s) {}", action, utility::echoed(what)));
}

// What an action takes after its name, in a patch's words: "resize takes WIDTH HEIGHT, e.g.
// resize 256 160". Empty for a name that is no action.
std::string actionUsage(std::string_view action);

// The action names, sorted, joined by ", ".
std::string actionNames();

// A number that does not fit its parameter: still a gsl::narrowing_error, but one whose text
// names the action, the value and the values the parameter takes.
class ParameterOutOfRange : public gsl::narrowing_error {
public:
    explicit ParameterOutOfRange(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// "Invalid <action> parameter(s) <value>: takes <range>".
template <class Value>
[[noreturn]] void throwOutOfRange(std::string_view action, const Value& value, std::string_view range)
{
    throw ParameterOutOfRange(fmt::format("Invalid {} parameter(s) {}: takes {}", action, value, range));
}

} // namespace kx
