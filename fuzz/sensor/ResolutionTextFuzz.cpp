// Resolution texts as a patch may give them: the parser answers every text, and what it
// reads agrees with the table lookups and with the texts the tables print.
#include "sensor/Resolutions.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

void require(bool condition, const char* what, std::string_view text)
{
    if (!condition) {
        std::fprintf(stderr, "resolution text \"%.*s\": %s\n", static_cast<int>(text.size()), text.data(), what);
        std::abort();
    }
}

// Checks one table against the parser. A text counts as listed only when the parser reads a size
// and some row has that width and height. The lookup must succeed for exactly the listed texts,
// returning that size, and the row's size and menu texts must parse back to it.
template <std::size_t N>
void checkLookup(const std::array<kx::Resolution, N>& table, kx::Resolution (*lookup)(std::string_view),
                 std::string_view text)
{
    const auto size = kx::parseResolution(text);
    bool listed = false;
    for (const auto& row : table)
        listed = listed || (size && row.width == size->first && row.height == size->second);
    try {
        const kx::Resolution row = lookup(text);
        // This check runs before size is dereferenced, so a lookup that succeeds on an unreadable
        // text aborts here.
        require(listed, "a lookup found a size the parser does not read from it", text);
        require(row.width == size->first && row.height == size->second, "a lookup found another size", text);
        require(kx::parseResolution(row.sizeText()) == size, "the row's size text reads as another size", text);
        require(kx::parseResolution(row.menuText()) == size, "the row's menu text reads as another size", text);
    } catch (const std::invalid_argument& e) {
        // A refusal is allowed only for a text no row matches, and its message must start with
        // "Invalid resolution".
        require(!listed, "a listed size was refused", text);
        require(std::string_view(e.what()).starts_with("Invalid resolution"), "a refusal says something else", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Example: a read of (1280, 800) prints as "1280x800", which must parse back to the same pair.
    if (const auto read = kx::parseResolution(text)) {
        // The size printed plainly reads back as itself.
        const std::string plain = fmt::format("{}x{}", read->first, read->second);
        require(kx::parseResolution(plain) == read, "the size printed again reads differently", text);
    }
    // The same text faces both tables, so a size listed in only one of them is refused by the
    // other table's lookup alone.
    checkLookup(kx::depthResolutions, &kx::parseDepthResolution, text);
    checkLookup(kx::colorResolutions, &kx::parseColorResolution, text);
    return 0;
}
