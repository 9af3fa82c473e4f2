/*
 * Helpers that split a script line into its parts and check numbers before they are used. A caller
 * first strips the comment with withoutComment, then takes the words with words, or the text after
 * a command with rest. number and decimal turn a word into a value, and throw
 * std::invalid_argument with a message naming the word when it does not fit.
 */
#include "tools/kxpatch/ScriptWords.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace kxpatch {

std::string withoutComment(const std::string& line)
{
    // Each '"' flips this flag, so a '#' counts only when an even number of quotes comes before
    // it; after an unclosed quote, the rest of the line is kept.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

std::vector<std::string> words(const std::string& text)
{
    // Words are split at any whitespace, so quotes do not hold a word together: `say "a b"` gives
    // three words.
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

std::string rest(const std::string& text)
{
    // On an all-blank line, start is npos and so is gap, and the result is empty.
    const size_t start = text.find_first_not_of(" \t");
    const size_t gap = text.find_first_of(" \t", start);
    if (gap == std::string::npos)
        return {};
    const size_t next = text.find_first_not_of(" \t", gap);
    return next == std::string::npos ? std::string() : text.substr(next);
}

int number(const std::string& word, const char* what, int min)
{
    int value = 0;
    // from_chars takes no leading blank or '+', and the whole word must be used: "12x" stops at
    // 'x' and is refused.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value < min)
        throw std::invalid_argument(fmt::format("bad {} \"{}\": expected a whole number from {} to {}", what, word,
                                                min, std::numeric_limits<int>::max()));
    return value;
}

double decimal(const std::string& word, const char* what, double limit)
{
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars also reads "inf" and "nan", so the isfinite check is what refuses them; "1e999"
    // is refused as out of range.
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value) || std::abs(value) > limit)
        throw std::invalid_argument(
            fmt::format("bad {} \"{}\": expected a number from {} to {}", what, word, -limit, limit));
    return value;
}

} // namespace kxpatch
