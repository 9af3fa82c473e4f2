// The refusals of an action's parameter, shared by the parser and the factories.
#pragma once

#include "utility/EchoedText.h"

#include <fmt/format.h>
#include <gsl/narrow>

#include <stdexcept>
#include <string>
#include <string_view>

namespace kx {

// "Invalid <action> parameter(s) <what>": what is "missing", "missing size", "roi empty" or
// the offending word, as a message repeats a patch's text.
[[noreturn]] inline void throwInvalidParameter(std::string_view action, std::string_view what)
{
    throw std::invalid_argument(fmt::format("Invalid {} parameter(s) {}", action, utility::echoed(what)));
}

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
