// Action programs written as the host's atom values, and small pictures to run them on.
#pragma once

#include "max/Atom.h"
#include "ml/Actions.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kx::test {

inline max::AtomValue atomValue(const char* text)
{
    return std::string_view(text);
}
inline max::AtomValue atomValue(std::string_view text)
{
    return text;
}
inline max::AtomValue atomValue(int number)
{
    return std::int64_t{number};
}
inline max::AtomValue atomValue(std::int64_t number)
{
    return number;
}
inline max::AtomValue atomValue(double number)
{
    return number;
}
inline max::AtomValue atomValue(std::monostate)
{
    return {};
}
inline max::AtomValue atomValue(t_object* object)
{
    return object;
}

// program("resize", 256, 160.0): a symbol, an integer and a float.
template <class... T>
std::vector<max::AtomValue> program(T... values)
{
    return {atomValue(values)...};
}

// The program as one line, for failure messages.
inline std::string describeProgram(const std::vector<max::AtomValue>& values)
{
    std::string line;
    for (const max::AtomValue& value : values) {
        if (!line.empty())
            line += ' ';
        if (const auto* text = std::get_if<std::string_view>(&value))
            line += *text;
        else if (const auto* integer = std::get_if<std::int64_t>(&value))
            line += std::to_string(*integer);
        else if (const auto* real = std::get_if<double>(&value))
            line += std::to_string(*real) + 'f';
        else
            line += std::holds_alternative<t_object*>(value) ? "<object>" : "<empty>";
    }
    return line;
}

// Noise, so that a channel, row or column out of place shows.
inline cv::Mat noisePicture(cv::Size size, int type, std::uint64_t seed = 7)
{
    cv::Mat picture(size, type);
    cv::RNG random(seed);
    random.fill(picture, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    return picture;
}

} // namespace kx::test
