#include "ml/ModelCache.h"

#include "utility/Base64.h"
#include "utility/CryptoHashProvider.h"
#include "utility/Errors.h"
#include "utility/PrivateFolder.h"
#include "utility/UserFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <system_error>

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

// Fixed width, so that neighbouring numbers cannot run into each other.
void feed(CryptoHashProvider& hash, std::uint64_t value)
{
    std::array<char, 8> bytes{};
    for (char& byte : bytes) {
        byte = static_cast<char>(value & 0xFFu);
        value >>= 8;
    }
    feed(hash, std::string_view(bytes.data(), bytes.size()));
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// The model file's size and modification time, which change when it is replaced. The
// time is taken modulo 2^64 nanoseconds: any file time, however far off, has one.
void feedFileStamp(CryptoHashProvider& hash, const std::filesystem::path& model)
{
    struct stat status {};
    if (::stat(model.c_str(), &status) != 0)
        fail("stat", model);
    feed(hash, static_cast<std::uint64_t>(status.st_size));
    feed(hash, static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1'000'000'000u +
                   static_cast<std::uint64_t>(status.st_mtim.tv_nsec));
}

const std::filesystem::path cacheFolderName = std::filesystem::path("kx.oriel") / "onnx.cache";

// The entry's file: answered only when it is a regular file of this user's; a file still
// empty is written again.
bool finishedEntry(const std::filesystem::path& file)
{
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return false;
        fail("lstat", file);
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        throw std::filesystem::filesystem_error("lstat", file, std::make_error_code(std::errc::invalid_argument));
    return status.st_size != 0;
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
    feedFileStamp(hash, model);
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
    const std::filesystem::path home = utility::userCacheHome();
    return home.empty() ? home : home / cacheFolderName;
}

ModelCacheFile modelCacheFile(const std::filesystem::path& model, const InferenceProvider& provider, int device,
                              std::string_view options) noexcept
{
    try {
        const std::string key = modelCacheKey(model, provider, device, options);
        const std::filesystem::path folder =
            utility::makePrivateFolder(utility::userCacheHome(), cacheFolderName / key);
        const std::filesystem::path file = folder / model.filename();
        if (finishedEntry(file))
            return {true, file};
        return {false, folder};
    } catch (const utility::UnsafeFolder& e) {
        spdlog::warn("The compiled-model cache is not used: {}", e.what());
        return {true, model};
    } catch (const std::exception&) {
        return {true, model};
    }
}

ModelCacheWrite::ModelCacheWrite(std::filesystem::path entry) : entry_(std::move(entry))
{
    // A new file of an unguessable name (mkstemps opens it O_CREAT|O_EXCL, so neither an
    // existing file nor a link is ever written through); the runtime then writes into it.
    const std::string extension = entry_.extension().string();
    const std::string pattern = fmt::format("{}.partial-XXXXXX{}", entry_.stem().string(), extension);
    std::string name = (entry_.parent_path() / pattern).string();
    const int file = ::mkstemps(name.data(), static_cast<int>(extension.size()));
    if (file < 0)
        return;
    ::close(file);
    partial_ = std::move(name);
}

ModelCacheWrite::~ModelCacheWrite()
{
    if (partial_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
}

void ModelCacheWrite::commit() noexcept
{
    if (partial_.empty())
        return;
    std::error_code ignored;
    if (std::filesystem::file_size(partial_, ignored) > 0 && !ignored)
        std::filesystem::rename(partial_, entry_, ignored);
}

} // namespace kx
