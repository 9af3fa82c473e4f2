/*
 * Decides from a path's extension whether it names a JSON file, and writes text with a trailing
 * newline to a file, throwing when the write fails.
 */
#include "tools/kxpatch/DictionaryFiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace kxpatch {

bool isJsonFile(const std::filesystem::path& file)
{
    constexpr std::string_view json = ".json";
    // The lengths must match too, so ".JSON" passes while ".jsonl" or a name with no extension
    // fails.
    return std::ranges::equal(file.extension().string(), json,
                              [](unsigned char c, char wanted) { return std::tolower(c) == wanted; });
}

void saveText(const std::string& text, const std::filesystem::path& file)
{
    std::ofstream out(file, std::ios::binary);
    out << text << '\n';
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace kxpatch
