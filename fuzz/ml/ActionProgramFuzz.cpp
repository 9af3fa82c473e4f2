// @mlinput programs as a patch may give them, one value a line: the parser answers every
// program with a list or a refusal, and a list of small numbers runs on a small frame
// without touching memory it should not.
//
// A line reads as an integer or a float when all of it is one, "<empty>" and "<pointer>" as
// those values that are no number nor word, a line starting with ' as the word of the rest,
// any other line as a word.
#include "ml/Actions.h"
#include "ml/SizeForm.h"

#include <gsl/narrow>
#include <opencv2/core.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "action program: %s\n", what);
    std::abort();
}

kx::ActionToken readToken(std::string_view line)
{
    if (line == "<empty>")
        return kx::NoValue::empty;
    if (line == "<pointer>")
        return kx::NoValue::pointer;
    if (line.starts_with('\''))
        return std::string(line.substr(1));
    const char* end = line.data() + line.size();
    std::int64_t integer = 0;
    if (auto [at, error] = std::from_chars(line.data(), end, integer); error == std::errc() && at == end)
        return integer;
    double real = 0;
    if (auto [at, error] = std::from_chars(line.data(), end, real); error == std::errc() && at == end)
        return real;
    return std::string(line);
}

// Resizes to sizes beyond this would spend the run allocating, so only programs whose every
// number (size forms included) is at most this large are run on a frame.
constexpr double runnableMagnitude = 512;

bool small(const kx::ActionToken& value)
{
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return *integer >= -runnableMagnitude && *integer <= runnableMagnitude;
    if (const auto* real = std::get_if<double>(&value))
        return std::abs(*real) <= runnableMagnitude;
    if (const auto* text = std::get_if<std::string>(&value)) {
        const auto size = kx::parseSizeForm(*text);
        return !size || (std::abs(static_cast<double>(size->width)) <= runnableMagnitude &&
                         std::abs(static_cast<double>(size->height)) <= runnableMagnitude);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<kx::ActionToken> program;
    bool runnable = true;
    for (std::size_t start = 0; start <= input.size() && program.size() < 64;) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        program.push_back(readToken(input.substr(start, end - start)));
        runnable = runnable && small(program.back());
        start = end + 1;
    }

    kx::ActionList actions;
    try {
        actions = kx::parseActions(program);
    } catch (const std::invalid_argument& e) {
        if (!std::string_view(e.what()).starts_with("Invalid "))
            fail("a refusal says something else");
        return 0;
    } catch (const gsl::narrowing_error&) {
        return 0;
    }
    for (const kx::Action& step : actions)
        if (!step)
            fail("the list holds an empty step");
    if (!runnable)
        return 0;

    cv::UMatmeta frame;
    cv::Mat(12, 16, CV_8UC3, cv::Scalar(10, 20, 30)).copyTo(frame.image);
    frame.format = kx::media::fourcc::bgr;
    const cv::Mat before = frame.image.getMat(cv::ACCESS_READ).clone();
    static const kx::media::Transcoder software;
    try {
        const cv::UMatmeta result = kx::applyActions(actions, frame, software);
        // Reading every element checks that a result's view lies inside its memory.
        if (!result.image.empty())
            static_cast<void>(cv::sum(result.image.getMat(cv::ACCESS_READ).reshape(1, 1)));
    } catch (const cv::Exception&) {
    } catch (const std::exception&) {
        // The image operations refuse what they cannot do.
    }
    if (cv::norm(frame.image.getMat(cv::ACCESS_READ), before, cv::NORM_INF) != 0)
        fail("a step wrote into its argument");
    return 0;
}
