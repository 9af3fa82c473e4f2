// Action programs written as their values, and small pictures to run them on.
#pragma once

#include "ml/ActionToken.h"
#include "ml/Actions.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kx::test {

inline ActionToken token(const char* text)
{
    return std::string(text);
}
inline ActionToken token(std::string_view text)
{
    return std::string(text);
}
inline ActionToken token(int number)
{
    return std::int64_t{number};
}
inline ActionToken token(std::int64_t number)
{
    return number;
}
inline ActionToken token(double number)
{
    return number;
}
inline ActionToken token(NoValue none)
{
    return none;
}

// program("resize", 256, 160.0): a word, an integer and a float.
template <class... T>
std::vector<ActionToken> program(T... values)
{
    return {token(values)...};
}

// The program as one line, for failure messages.
inline std::string describeProgram(const std::vector<ActionToken>& values)
{
    std::string line;
    for (const ActionToken& value : values) {
        if (!line.empty())
            line += ' ';
        if (const auto* text = std::get_if<std::string>(&value))
            line += *text;
        else if (const auto* integer = std::get_if<std::int64_t>(&value))
            line += std::to_string(*integer);
        else if (const auto* real = std::get_if<double>(&value))
            line += std::to_string(*real) + 'f';
        else
            line += std::get<NoValue>(value) == NoValue::pointer ? "<object>" : "<empty>";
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
