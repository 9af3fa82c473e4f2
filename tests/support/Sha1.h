// SHA-1 written out from its standard (FIPS 180-4), for tests that check a digest the
// system makes with its own hash provider.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::test {

// Pads the message as the standard lays out, then folds each 64-byte block into five 32-bit words
// and prints them as 40 lowercase hex digits, eight per word, most significant nibble first.
inline std::string sha1Hex(std::string_view message)
{
    std::vector<std::uint8_t> data(message.begin(), message.end());
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    // A single 1 bit follows the message, then zeros until the length is 8 short of a multiple of
    // 64, then the bit count in big-endian order: for "abc", 3 bytes plus 0x80 make 4, zeros bring
    // it to 56, and the count 24 in 8 bytes makes one 64-byte block.
    data.push_back(0x80);
    while (data.size() % 64 != 56)
        data.push_back(0);
    for (int shift = 56; shift >= 0; shift -= 8)
        data.push_back(static_cast<std::uint8_t>(bits >> shift));

    std::array<std::uint32_t, 5> h{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto rotl = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (std::size_t block = 0; block < data.size(); block += 64) {
        std::array<std::uint32_t, 80> w{};
        // Each block's first 16 schedule words are read big-endian, four bytes a word; the other
        // 64 are built from earlier words.
        for (int t = 0; t < 16; ++t)
            for (int b = 0; b < 4; ++b)
                w[t] = (w[t] << 8) | data[block + static_cast<std::size_t>(t * 4 + b)];
        for (int t = 16; t < 80; ++t)
            w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            std::uint32_t f = 0, k = 0;
            // Rounds 0 to 19 choose between c and d by the bits of b, rounds 40 to 59 take the
            // majority of b, c and d, and the other rounds take their parity.
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = temp;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint32_t word : h)
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += digits[(word >> shift) & 0xF];
    return hex;
}

} // namespace kx::test
