/*
 * Words the refusals of @mlinput. Each one joins a fixed message with mlinputForm, and describes
 * values and the steps' failures by the encoding they failed in.
 */
#include "ml/InputProgram.h"

#include "utility/ControlCharacters.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <variant>
#include <vector>

namespace kx {
namespace {

// "its steps fail on the colour camera's nv12 and jpeg pictures: WORDS" where they fail
// alike, else "its steps fail on the colour camera's nv12 picture: WORDS, and on its jpeg
// picture: WORDS"; the words escaped where they join the text.
std::string stepsFailText(std::span<const StepsFailure> failures)
{
    // At least one failure is needed, because every failure's words are compared with the first
    // one's.
    const bool alike = std::all_of(failures.begin(), failures.end(),
                                   [&](const StepsFailure& failure) { return failure.words == failures[0].words; });
    if (alike) {
        std::vector<media::FourCC> formats;
        for (const StepsFailure& failure : failures)
            formats.push_back(failure.format);
        // For nv12 and jpeg failing alike, fmt::join gives "nv12 and jpeg" and the count adds the
        // plural s; a single format gives "nv12 picture".
        return fmt::format("its steps fail on the colour camera's {} picture{}: {}", fmt::join(formats, " and "),
                           formats.size() > 1 ? "s" : "", utility::escapeLibraryMessage(failures[0].words));
    }
    std::string text = "its steps fail on ";
    // The first failure gets "the colour camera's" and each later one ", and on its". For example:
    // "the colour camera's nv12 picture: A, and on its jpeg picture: B".
    for (std::size_t i = 0; i < failures.size(); ++i)
        text += fmt::format("{}{} picture: {}", i == 0 ? "the colour camera's " : ", and on its ", failures[i].format,
                            utility::escapeLibraryMessage(failures[i].words));
    return text;
}

} // namespace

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
    // Only the exact word color passes, so case counts and "Color" is refused. A number, another
    // word or a no-value is refused too, and described in the text.
    if (const auto* word = std::get_if<std::string>(&first); word != nullptr && *word == colourInputName)
        return std::nullopt;
    return fmt::format("Invalid @mlinput: it begins with {}, not {}: the input is the colour picture; e.g. color rgb "
                       "resize 256 160 float32 nchw",
                       describeValue(first), colourInputName);
}

std::string emptyProgramRefusal()
{
    return fmt::format("Invalid @mlinput: it is empty; {}", mlinputForm);
}

std::string stepsFailRefusal(std::span<const StepsFailure> failures)
{
    return fmt::format("Invalid @mlinput: {}; {}", stepsFailText(failures), mlinputForm);
}

std::string stepsFailOnPicturesText(const StepsFailure& failure)
{
    // The single failure goes in as a span of one, so it is worded as one encoding's failure at
    // open.
    return fmt::format("Invalid @mlinput: {}; the sets they fail on go out without the model's outputs",
                       stepsFailText(std::span(&failure, 1)));
}

std::string stepsMakeRefusal(std::string_view made, std::string_view takes, bool laidOut)
{
    // The nchw hint comes before the "; ". This keeps it with the mismatch and apart from the form
    // that follows.
    return fmt::format("Invalid @mlinput: its steps make {}, and {}{}; {}", made, takes,
                       laidOut ? "" : ": end them with nchw", mlinputForm);
}

} // namespace kx
