/*
 * Checks CryptoHashProvider's SHA-1 against the FIPS vectors and that feeding the data in pieces
 * gives the same digest. One provider is reused across vectors, so each finish must leave it ready
 * for a new hash. An unknown algorithm name or a buffer of the wrong size makes calls return false
 * rather than throw.
 */
#include "utility/CryptoHashProvider.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

namespace {

// Sizes the buffer from digestLength so finishHash's size check passes, then writes each byte as
// two lowercase hex digits.
std::string finishHex(kx::CryptoHashProvider& sha)
{
    std::vector<std::uint8_t> digest(sha.digestLength());
    EXPECT_TRUE(sha.finishHash(digest));
    std::string hex;
    for (auto b : digest)
        hex += fmt::format("{:02x}", b);
    return hex;
}

// FIPS 180-4 example vectors.
struct Vector {
    std::string input;
    const char* digest;
};

TEST(CryptoHashProvider, Sha1MatchesTheStandardVectors)
{
    const std::vector<Vector> vectors{
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    kx::CryptoHashProvider sha("SHA1");
    ASSERT_EQ(sha.digestLength(), 20u);
    // The same provider serves every vector. If finishing did not reset it, the empty input would
    // still hash "abc".
    for (const auto& v : vectors) {
        ASSERT_TRUE(sha.hashData(v.input));
        EXPECT_EQ(finishHex(sha), v.digest) << v.input.substr(0, 16);
    }
}

TEST(CryptoHashProvider, PiecesEqualTheWhole)
{
    kx::CryptoHashProvider sha("SHA1");
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // Fifty-six characters in eight full pieces of seven.
    for (std::size_t at = 0; at < text.size(); at += 7)
        ASSERT_TRUE(sha.hashData(std::string_view(text).substr(at, 7)));
    EXPECT_EQ(finishHex(sha), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

TEST(CryptoHashProvider, UnknownAlgorithmIsUnusableButHarmless)
{
    kx::CryptoHashProvider none("NO-SUCH-DIGEST");
    EXPECT_EQ(none.digestLength(), 0u);
    EXPECT_FALSE(none.hashData("abc"));
    std::vector<std::uint8_t> digest(20);
    EXPECT_FALSE(none.finishHash(digest));
}

TEST(CryptoHashProvider, FinishRefusesAWrongSizedBuffer)
{
    kx::CryptoHashProvider sha("SHA1");
    // One byte short of SHA-1's twenty.
    std::vector<std::uint8_t> shortBuffer(19);
    EXPECT_FALSE(sha.finishHash(shortBuffer));
}

} // namespace
