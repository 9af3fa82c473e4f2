/*
 * Wraps an OpenSSL digest. The constructor fetches the algorithm by name and creates and
 * initialises a context, and only then sets digestLength_. hashData and finishHash test
 * digestLength_ before each use, so an unusable provider answers false to both.
 */
#include "utility/CryptoHashProvider.h"

#include <openssl/evp.h>

#include <string>

namespace kx {

void CryptoHashProvider::AlgorithmDeleter::operator()(evp_md_st* md) const noexcept
{
    EVP_MD_free(md);
}

void CryptoHashProvider::HashDeleter::operator()(evp_md_ctx_st* ctx) const noexcept
{
    EVP_MD_CTX_free(ctx);
}

CryptoHashProvider::CryptoHashProvider(std::string_view algorithmId) noexcept
{
    // Each step only when the one before succeeded; a failure leaves digestLength_ at 0.
    try {
        // The view is copied into a string because EVP_MD_fetch takes a NUL-terminated name.
        algorithm_.reset(EVP_MD_fetch(nullptr, std::string{algorithmId}.c_str(), nullptr));
        if (!algorithm_)
            return;
        hash_.reset(EVP_MD_CTX_new());
        if (!hash_ || EVP_DigestInit_ex(hash_.get(), algorithm_.get(), nullptr) != 1) {
            hash_.reset();
            return;
        }
        const int size = EVP_MD_get_size(algorithm_.get());
        // A size the library reports as zero or negative keeps the provider unusable.
        digestLength_ = size > 0 ? static_cast<std::size_t>(size) : 0;
    } catch (...) {
        hash_.reset();
        algorithm_.reset();
        digestLength_ = 0;
    }
}

CryptoHashProvider::~CryptoHashProvider() = default;

bool CryptoHashProvider::hashData(std::span<const std::uint8_t> data) noexcept
{
    return digestLength_ != 0 && EVP_DigestUpdate(hash_.get(), data.data(), data.size()) == 1;
}

bool CryptoHashProvider::hashData(std::string_view data) noexcept
{
    // Reinterprets the characters as bytes without copying them.
    return hashData(std::span{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

bool CryptoHashProvider::finishHash(std::span<std::uint8_t> digest) noexcept
{
    // A SHA1 provider needs exactly 20 bytes of room; 19 or 21 fail before the running state is
    // touched.
    if (digestLength_ == 0 || digest.size() != digestLength_)
        return false;
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(hash_.get(), digest.data(), &written) != 1 || written != digestLength_)
        return false;
    // Ready for the next digest, as a reusable hash object is.
    return EVP_DigestInit_ex(hash_.get(), algorithm_.get(), nullptr) == 1;
}

} // namespace kx
