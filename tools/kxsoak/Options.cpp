/*
 * Turns the command line into Options. Each flag with a value takes the next argument, and numbers
 * are checked for range and for trailing text. Any problem is written to err with the usage and
 * yields nothing. A later flag overwrites an earlier one, so --minutes and --seconds together keep
 * whichever came last. Without --seed, a seed is drawn only after parsing succeeds, and Run prints
 * it so the run can be replayed.
 */
#include "tools/kxsoak/Options.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <stdexcept>
#include <string_view>

namespace kxsoak {
namespace {

std::int64_t wholeNumber(std::string_view option, std::string_view text, std::int64_t low, std::int64_t high)
{
    std::int64_t value = 0;
    // from_chars must consume the whole text, so "10s" or " 10" is refused, as is anything outside
    // [low, high]; for example, --boxes 17 fails.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw std::invalid_argument(std::string(option) + " takes a whole number from " + std::to_string(low) +
                                    " to " + std::to_string(high) + ", not \"" + std::string(text) + "\"");
    return value;
}

std::uint64_t seedNumber(std::string_view text)
{
    std::uint64_t value = 0;
    // Parsing an unsigned type takes no minus sign and reports out of range past 64 bits, so "-1"
    // and oversized seeds fail here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("--seed takes a whole number from 0 to 18446744073709551615, not \"" +
                                    std::string(text) + "\"");
    return value;
}

} // namespace

std::chrono::seconds Options::warmUp() const
{
    // A fifth of the run, kept within the bounds: 600 s gives 120 s, 300 s gives 60 s and 60 s
    // gives 30 s.
    return std::clamp(duration / 5, warmUpAtLeast, warmUpAtMost);
}

std::string usage()
{
    return "usage: kxsoak [--minutes M | --seconds S] [--boxes N] [--seed SEED] [--external PATH]\n"
           "              [--memory-bound MIB] [--stream-deadline S] [--hang-limit MS] [--trace] [--stacks]\n";
}

std::optional<Options> parseOptions(int argc, char** argv, const std::string& defaultExternal, std::ostream& err)
{
    Options options;
    options.external = defaultExternal;
    bool seeded = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg = argv[i];
            // Advances i past the value it returns, so the loop does not read that value again as
            // a flag; a flag with nothing after it throws instead.
            const auto value = [&]() -> std::string_view {
                if (i + 1 >= argc)
                    throw std::invalid_argument(std::string(arg) + " needs a value");
                return argv[++i];
            };
            if (arg == "--minutes")
                options.duration = std::chrono::minutes(wholeNumber(arg, value(), 1, 24 * 60));
            else if (arg == "--seconds")
                options.duration = std::chrono::seconds(wholeNumber(arg, value(), 1, 24 * 60 * 60));
            else if (arg == "--boxes")
                options.boxes = static_cast<int>(wholeNumber(arg, value(), 1, 16));
            else if (arg == "--seed")
                options.seed = seedNumber(value()), seeded = true;
            else if (arg == "--external")
                options.external = value();
            else if (arg == "--memory-bound")
                options.residentBoundMiB = static_cast<std::size_t>(wholeNumber(arg, value(), 1, 1 << 20));
            else if (arg == "--stream-deadline")
                options.streamDeadline = std::chrono::seconds(wholeNumber(arg, value(), 1, 3600));
            else if (arg == "--hang-limit")
                options.hangLimit = std::chrono::milliseconds(wholeNumber(arg, value(), 1, 3600 * 1000));
            else if (arg == "--trace")
                options.trace = true;
            else if (arg == "--stacks")
                options.stacks = true;
            else
                throw std::invalid_argument("unknown option \"" + std::string(arg) + "\"");
        }
    } catch (const std::invalid_argument& e) {
        err << "kxsoak: " << e.what() << '\n' << usage();
        return std::nullopt;
    }
    // Checked after parsing, so an empty default is acceptable whenever --external names one.
    if (options.external.empty()) {
        err << "kxsoak: no external to load; name it with --external\n" << usage();
        return std::nullopt;
    }
    if (!seeded)
        options.seed = (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
    return options;
}

} // namespace kxsoak
