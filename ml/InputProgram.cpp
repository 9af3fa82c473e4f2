#include "ml/InputProgram.h"

#include "utility/EchoedText.h"

#include <fmt/format.h>

#include <cstdint>
#include <variant>

namespace kx {

std::string describeValue(const ActionToken& value)
{
    struct Describe {
        std::string operator()(std::int64_t number) const { return fmt::format("{}", number); }
        std::string operator()(double number) const { return fmt::format("{}", number); } // shortest round trip
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(NoValue none) const { return none == NoValue::empty ? "<empty>" : "<pointer>"; }
    };
    return utility::echoed(std::visit(Describe{}, value));
}

std::optional<std::string> inputNameRefusal(const ActionToken& first)
{
    if (const auto* word = std::get_if<std::string>(&first); word != nullptr && *word == colourInputName)
        return std::nullopt;
    return fmt::format("Invalid @mlinput: it begins with {}, not {}: the input is the colour picture; e.g. color rgb "
                       "resize 256 160 float32 nchw",
                       describeValue(first), colourInputName);
}

} // namespace kx
