// A reusable message digest (the system uses "SHA1") that never throws on construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

struct evp_md_st;
struct evp_md_ctx_st;

namespace kx {

// Owns the digest algorithm and its running state. Users feed data and finish the digest
// themselves and raise kx::HashError when a step fails. A provider whose set-up failed
// has a digestLength() of 0. Each user keeps its own provider on its own thread.
class CryptoHashProvider {
public:
    explicit CryptoHashProvider(std::string_view algorithmId) noexcept;
    virtual ~CryptoHashProvider();
    CryptoHashProvider(const CryptoHashProvider&) = delete;
    CryptoHashProvider& operator=(const CryptoHashProvider&) = delete;

    std::size_t digestLength() const noexcept { return digestLength_; }

    // False when the step failed (or the provider is unusable).
    [[nodiscard]] bool hashData(std::span<const std::uint8_t> data) noexcept;
    [[nodiscard]] bool hashData(std::string_view data) noexcept;

    // Writes the digest into `digest`, which holds exactly digestLength() bytes, and
    // leaves the provider ready for the next digest.
    [[nodiscard]] bool finishHash(std::span<std::uint8_t> digest) noexcept;

private:
    struct AlgorithmDeleter { void operator()(evp_md_st* md) const noexcept; };
    struct HashDeleter { void operator()(evp_md_ctx_st* ctx) const noexcept; };

    std::unique_ptr<evp_md_st, AlgorithmDeleter> algorithm_;
    std::unique_ptr<evp_md_ctx_st, HashDeleter> hash_;
    std::size_t digestLength_ = 0;
};

} // namespace kx
