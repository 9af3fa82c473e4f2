// From a program's values to its steps: each action name, then the parameter its kind reads.
#include "ml/Actions.h"

#include "ml/ActionErrors.h"
#include "ml/InputProgram.h"
#include "ml/SizeForm.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kx {

namespace {

using media::SizeBase;

constexpr std::string_view wholeNumbers = "whole numbers from -2147483648 to 2147483647";

// Numbers of the numbers kind: any integer a double holds exactly, any float but NaN.
struct ToDouble {
    std::string_view action;

    double operator()(std::int64_t number) const
    {
        const double converted = static_cast<double>(number);
        // 2^63 is where a rounded-up conversion no longer converts back.
        if (converted >= 9223372036854775808.0 || static_cast<std::int64_t>(converted) != number)
            throwOutOfRange(action, number, "integers that a double holds exactly, such as any from "
                                            "-9007199254740992 to 9007199254740992");
        return converted;
    }
    double operator()(double number) const
    {
        if (std::isnan(number))
            throwOutOfRange(action, number, "numbers, not NaN");
        return number;
    }
};

// Numbers of sizes and boxes: 32-bit integers, and floats only when integral and in range.
struct ToInt {
    std::string_view action;

    int operator()(std::int64_t number) const
    {
        if (number < INT_MIN || number > INT_MAX)
            throwOutOfRange(action, number, wholeNumbers);
        return static_cast<int>(number);
    }
    int operator()(double number) const
    {
        if (!(number >= INT_MIN && number <= INT_MAX) || std::trunc(number) != number)
            throwOutOfRange(action, number, wholeNumbers);
        return static_cast<int>(number);
    }
};

// Walks the program's values.
class Cursor {
public:
    explicit Cursor(std::span<const ActionToken> values) : values_(values) {}

    bool atEnd() const { return next_ == values_.size(); }
    const ActionToken& value() const { return values_[next_]; }
    void advance() { ++next_; }

    // The value as a word when it is one.
    const std::string* word() const { return atEnd() ? nullptr : std::get_if<std::string>(&value()); }

    // The next value when it is a word that names no action (a parameter word), consumed.
    std::optional<std::string_view> takeWord()
    {
        const std::string* text = word();
        if (text == nullptr || actionTable().contains(*text))
            return std::nullopt;
        advance();
        return *text;
    }

private:
    std::span<const ActionToken> values_;
    std::size_t next_ = 0;
};

// Up to N numbers converted by `convert`: integers, floats and size forms (two at once, while
// both fit), stopping at any other value, which is left for the next action. Returns how
// many were read.
template <class T, std::size_t N, class Convert>
std::size_t readNumbers(std::string_view action, Cursor& cursor, std::array<T, N>& numbers, Convert convert)
{
    std::size_t count = 0;
    while (count < N && !cursor.atEnd()) {
        const ActionToken& value = cursor.value();
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            numbers[count++] = convert(*integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            numbers[count++] = convert(*real);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            const auto pair = parseSizeForm(*text);
            if (!pair)
                break;
            if (count + 2 > N)
                throwInvalidParameter(action, *text);
            numbers[count++] = convert(std::int64_t{pair->width});
            numbers[count++] = convert(std::int64_t{pair->height});
        } else {
            break;
        }
        cursor.advance();
    }
    return count;
}

template <std::size_t N>
std::array<int, N> readIntegers(std::string_view action, Cursor& cursor)
{
    std::array<int, N> integers{};
    if (readNumbers(action, cursor, integers, ToInt{action}) < N)
        throwInvalidParameter(action, "missing");
    return integers;
}

cv::Scalar readScalar(std::string_view action, Cursor& cursor)
{
    std::array<double, 4> numbers{};
    if (readNumbers(action, cursor, numbers, ToDouble{action}) == 0)
        throwInvalidParameter(action, "missing");
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

SizeBase<int> readSize(std::string_view action, Cursor& cursor)
{
    const auto [width, height] = readIntegers<2>(action, cursor);
    return {width, height};
}

// The box from four numbers in the named format; nothing for an unknown format. Worked in
// 64 bits: corners far apart make extents beyond 32 bits.
std::optional<cv::Rect> boxInFormat(std::string_view action, std::string_view format,
                                    const std::array<int, 4>& numbers)
{
    const auto [a, b, c, d] = std::array<std::int64_t, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
    std::array<std::int64_t, 4> box{};
    if (format == "xyxy")
        box = {std::min(a, c), std::min(b, d), std::max(a, c) - std::min(a, c), std::max(b, d) - std::min(b, d)};
    else if (format == "xywh")
        box = {a, b, c, d};
    else if (format == "cxywh")
        box = {a - c / 2, b - d / 2, c, d}; // halves truncate toward zero
    else
        return std::nullopt;
    for (const std::int64_t value : box)
        if (value < INT_MIN || value > INT_MAX)
            throwOutOfRange(action, fmt::format("{} {} {} {} {}", format, a, b, c, d),
                            "boxes whose x, y, width and height are whole numbers from -2147483648 to 2147483647");
    return cv::Rect(static_cast<int>(box[0]), static_cast<int>(box[1]), static_cast<int>(box[2]),
                    static_cast<int>(box[3]));
}

// An optional format word and, after it, four numbers. A required box refuses a missing or
// unknown format; an optional one is then empty.
cv::Rect readBox(std::string_view action, Cursor& cursor, bool required)
{
    const std::optional<std::string_view> format = cursor.takeWord();
    if (!format) {
        if (required)
            throwInvalidParameter(action, "missing");
        return {};
    }
    const std::array<int, 4> numbers = readIntegers<4>(action, cursor);
    if (const auto box = boxInFormat(action, *format, numbers))
        return *box;
    if (required)
        throwInvalidParameter(action, *format);
    return {};
}

// A fill-crop or letterbox keeps its place in the list until the next resize gives its size.
struct WaitingCrop {
    std::size_t position;
    std::string_view name;
    const ActionDefinition* definition;
    cv::Rect box;
};

} // namespace

ActionList parseActions(std::span<const ActionToken> program)
{
    const ActionTable& table = actionTable();
    ActionList actions;
    std::optional<WaitingCrop> waiting;
    Cursor cursor(program);
    while (!cursor.atEnd()) {
        const std::string* name = cursor.word();
        if (name == nullptr)
            throw UnknownAction(fmt::format("Invalid action {}", describeValue(cursor.value())));
        const auto entry = table.find(*name);
        if (entry == table.end())
            throw UnknownAction(fmt::format("Invalid action {}", utility::echoed(*name)));
        cursor.advance();
        const std::string_view action = entry->first;
        const ActionDefinition& definition = entry->second;

        switch (definition.parameter) {
        case actionParameter::none:
            actions.push_back(definition.factory(std::monostate{}));
            break;
        case actionParameter::numbers:
            actions.push_back(definition.factory(readScalar(action, cursor)));
            break;
        case actionParameter::size: {
            const SizeBase<int> size = readSize(action, cursor);
            if (waiting) {
                actions[waiting->position] = waiting->definition->factory(std::pair{waiting->box, size});
                waiting.reset();
            } else {
                actions.push_back(definition.factory(size));
            }
            break;
        }
        case actionParameter::box:
            actions.push_back(definition.factory(readBox(action, cursor, true)));
            break;
        case actionParameter::boxAndSize: {
            const cv::Rect box = readBox(action, cursor, false);
            if (waiting)
                throwInvalidParameter(waiting->name, "missing size");
            waiting = WaitingCrop{actions.size(), action, &definition, box};
            actions.emplace_back();
            break;
        }
        case actionParameter::text:
            actions.push_back(definition.factory(cursor.takeWord().value_or(std::string_view())));
            break;
        default:
            throw std::logic_error(fmt::format("Invalid action {}", "parameter type"));
        }
    }
    if (waiting)
        throwInvalidParameter(waiting->name, "missing size");
    return actions;
}

} // namespace kx
