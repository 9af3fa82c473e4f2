#include "ml/ModelCache.h"

#include "utility/Base64.h"
#include "utility/CryptoHashProvider.h"
#include "utility/Errors.h"

#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <stdexcept>

namespace kx {

std::vector<std::uint8_t> buildIdentity;

namespace {

void feed(CryptoHashProvider& hash, std::string_view data)
{
    if (!hash.hashData(data))
        throw HashError();
}

std::string_view utf8(const std::u8string& text)
{
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

} // namespace

std::string modelCacheKey(const std::filesystem::path& model, const InferenceProvider& provider, int device,
                          std::string_view options)
{
    CryptoHashProvider hash("SHA1");
    if (hash.digestLength() == 0)
        throw HashError();
    if (device < 0 || static_cast<std::size_t>(device) >= provider.devices.size())
        throw std::out_of_range("Inference device position out of range");
    const InferenceDevice& chosen = provider.devices[static_cast<std::size_t>(device)];
    if (!hash.hashData(buildIdentity))
        throw HashError();
    feed(hash, utf8(model.u8string()));
    feed(hash, provider.name);
    feed(hash, chosen.name);
    feed(hash, chosen.detail);
    feed(hash, options);
    // A digest that cannot be finished is a failure like any other step's: an empty key
    // would put every model into one shared folder.
    std::vector<std::uint8_t> digest(hash.digestLength());
    if (!hash.finishHash(digest))
        throw HashError();
    return base64UrlEncode(digest, true, true);
}

std::filesystem::path modelCacheFolder()
{
    return std::filesystem::temp_directory_path() / "kx.oriel" / "onnx.cache";
}

ModelCacheFile modelCacheFile(const std::filesystem::path& model, const InferenceProvider& provider, int device,
                              std::string_view options) noexcept
{
    try {
        const std::filesystem::path folder = modelCacheFolder() / modelCacheKey(model, provider, device, options);
        const std::filesystem::path file = folder / model.filename();
        if (std::filesystem::exists(file) && std::filesystem::file_size(file) != 0)
            return {true, file};
        std::filesystem::create_directories(folder);
        return {false, folder};
    } catch (const std::exception&) {
        return {true, model};
    }
}

ModelCacheWrite::ModelCacheWrite(std::filesystem::path entry) : entry_(std::move(entry))
{
    static std::atomic<unsigned> writes{0};
    const std::string stem = entry_.stem().string();
    partial_ = entry_;
    partial_.replace_filename(fmt::format("{}.partial-{}-{}{}", stem, ::getpid(), writes++, entry_.extension().string()));
}

ModelCacheWrite::~ModelCacheWrite()
{
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
}

void ModelCacheWrite::commit() noexcept
{
    std::error_code ignored;
    if (std::filesystem::file_size(partial_, ignored) > 0 && !ignored)
        std::filesystem::rename(partial_, entry_, ignored);
}

} // namespace kx
