#include "utility/EchoedText.h"

#include "utility/ControlCharacters.h"

namespace kx::utility {

std::string echoed(std::string_view text)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A continuation byte (10xxxxxx) belongs to the character before it.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        if (characters == echoedCharacters)
            return escapeControlCharacters(text.substr(0, at)) + "...";
        ++characters;
    }
    return escapeControlCharacters(text);
}

} // namespace kx::utility
