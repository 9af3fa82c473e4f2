#include "ml/ModelCache.h"

#include "ml/ExternalTensors.h"
#include "utility/Base64.h"
#include "utility/CryptoHashProvider.h"
#include "utility/Errors.h"
#include "utility/PrivateFolder.h"
#include "utility/UserFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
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

std::uint64_t nanoseconds(const timespec& time)
{
    // Modulo 2^64: any file time, however far off, has one.
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(time.tv_nsec);
}

// What changes when the model file is replaced. Size and modification time can be
// restored (an archive or a sync tool does); the change time is set by the system on every
// write, rename or restore, and a file put in the model's place is another inode.
void feedFileStamp(CryptoHashProvider& hash, const struct stat& status)
{
    feed(hash, static_cast<std::uint64_t>(status.st_size));
    feed(hash, nanoseconds(status.st_mtim));
    feed(hash, nanoseconds(status.st_ctim));
    feed(hash, static_cast<std::uint64_t>(status.st_ino));
}

const std::filesystem::path cacheFolderName = std::filesystem::path("kx.oriel") / "onnx.cache";

// The entry's file, when it is a regular file of this user's that is not empty: a file still
// empty is written again.
std::optional<struct stat> finishedEntry(const std::filesystem::path& file)
{
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("lstat", file);
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        throw std::filesystem::filesystem_error("lstat", file, std::make_error_code(std::errc::invalid_argument));
    if (status.st_size == 0)
        return std::nullopt;
    return status;
}

// The start of the names of an entry's data files, which end in a unique suffix: two
// processes writing the same entry at once never write one data file.
std::string dataPrefix(const std::filesystem::path& entry)
{
    return entry.filename().string() + ".data-";
}

// A new file of an unguessable name that ends in `suffix` (mkstemps opens it
// O_CREAT|O_EXCL, so neither an existing file nor a link is ever written through); the
// runtime then writes into it. Empty when it cannot be made.
std::filesystem::path newFile(const std::filesystem::path& folder, const std::string& stem, const std::string& suffix)
{
    std::string name = (folder / (stem + "XXXXXX" + suffix)).string();
    const int file = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (file < 0)
        return {};
    ::close(file);
    return name;
}

// The record, beside an entry, of the entry it was written with and of the files its model
// keeps its weights in: an entry is keyed by the model file alone, and weights written again
// beside an unchanged model file must not be served from it. An entry is served only beside
// the record that names it: an entry and a record are two files, each put in place by a
// rename of its own, and until both renames are done (or for good, when the second fails, or
// when two writers' renames interleave) one stands beside the other's. The first line names
// the entry by its device and inode, which its rename keeps: two files that are to be entries
// exist at once while their records are written, so no two writers' files share them. Then
// one line per weights file: its size, modification time, change time and inode in decimal,
// and its location in hexadecimal, which holds any bytes.
std::filesystem::path weightsRecord(const std::filesystem::path& entry)
{
    return entry.parent_path() / (entry.filename().string() + ".weights");
}

std::array<std::uint64_t, 4> stampOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim),
            static_cast<std::uint64_t>(status.st_ino)};
}

std::string entryLine(const struct stat& entry)
{
    return fmt::format("entry {} {}", entry.st_dev, entry.st_ino);
}

std::string recordText(const struct stat& entry, std::span<const ModelWeights::File> weights)
{
    std::string text = entryLine(entry) + '\n';
    for (const ModelWeights::File& file : weights) {
        for (const std::uint64_t value : stampOf(file.status))
            text += std::to_string(value) + ' ';
        for (const char c : file.location)
            text += fmt::format("{:02x}", static_cast<unsigned char>(c));
        text += '\n';
    }
    return text;
}

// Whether the record names the entry whose file has `entryStatus`, and every weights file it
// names, from the model's folder, is as it was when the entry was made. A record that is
// missing, names another entry, or cannot be read or understood: not the entry's.
bool recordHolds(const std::filesystem::path& entry, const struct stat& entryStatus,
                 const std::filesystem::path& modelFolder) noexcept
{
    try {
        const utility::BoundedFile record = utility::readFileUpTo(weightsRecord(entry), 1 << 20);
        if (!record.data)
            return false;
        std::istringstream lines(*record.data);
        std::string line;
        if (!std::getline(lines, line) || line != entryLine(entryStatus))
            return false;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::array<std::uint64_t, 4> stamp{};
            std::string hex;
            for (std::uint64_t& value : stamp)
                fields >> value;
            fields >> hex;
            if (!fields || hex.size() % 2 != 0)
                return false;
            std::string location;
            for (std::size_t i = 0; i < hex.size(); i += 2) {
                unsigned byte = 0;
                if (std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16).ptr != hex.data() + i + 2)
                    return false;
                location.push_back(static_cast<char>(byte));
            }
            struct stat status {};
            if (::stat((modelFolder / location).c_str(), &status) != 0 || stampOf(status) != stamp)
                return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Gives the entry to be made of `written` (the file that is to take the entry's name) the
// record of `weights`, written into a new file of an unguessable name that then takes the
// record's. False when it could not.
bool writeWeightsRecord(const std::filesystem::path& entry, const std::filesystem::path& written,
                        std::span<const ModelWeights::File> weights) noexcept
{
    struct stat entryStatus {};
    if (::stat(written.c_str(), &entryStatus) != 0)
        return false;
    const std::filesystem::path record = weightsRecord(entry);
    const std::filesystem::path text = newFile(entry.parent_path(), record.filename().string() + "-", "");
    if (text.empty())
        return false;
    std::error_code failed;
    try {
        const std::string bytes = recordText(entryStatus, weights);
        std::ofstream out(text, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out.fail())
            std::filesystem::rename(text, record, failed);
        if (!out.fail() && !failed)
            return true;
    } catch (const std::exception&) {
    }
    std::filesystem::remove(text, failed);
    return false;
}

// The data files of the entry's own name that the entry, as it is now, refers to: what goes
// with it when a new entry takes its place. None when there is no entry or it cannot be read.
std::vector<std::filesystem::path> dataFilesOf(const std::filesystem::path& entry) noexcept
{
    std::vector<std::filesystem::path> files;
    try {
        const ModelFile current(entry);
        const std::string prefix = dataPrefix(entry);
        for (const ExternalTensor& tensor : externalTensors(current.bytes())) {
            const std::filesystem::path file = entry.parent_path() / tensor.location;
            if (tensor.location.starts_with(prefix) && file.parent_path() == entry.parent_path() &&
                std::find(files.begin(), files.end(), file) == files.end())
                files.push_back(file);
        }
    } catch (const std::exception&) {
        files.clear();
    }
    return files;
}

// The folder a model's weights locations start from.
std::filesystem::path modelFolderOf(const std::filesystem::path& model)
{
    const std::filesystem::path folder = model.parent_path();
    return folder.empty() ? "." : folder;
}

bool isEmpty(const std::filesystem::path& file)
{
    std::error_code failed;
    return std::filesystem::file_size(file, failed) == 0 && !failed;
}

} // namespace

std::string modelCacheKey(const ModelFile& model, const InferenceProvider& provider, int device,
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
    feed(hash, utf8(model.path().u8string()));
    feedFileStamp(hash, model.status());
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

ModelCacheFile modelCacheFile(const ModelFile& model, const InferenceProvider& provider, int device,
                              std::string_view options) noexcept
{
    try {
        const std::string key = modelCacheKey(model, provider, device, options);
        const std::filesystem::path folder =
            utility::makePrivateFolder(utility::userCacheHome(), cacheFolderName / key);
        const std::filesystem::path file = folder / model.path().filename();
        const std::optional<struct stat> entry = finishedEntry(file);
        if (entry && recordHolds(file, *entry, modelFolderOf(model.path())))
            return {true, file};
        return {false, folder};
    } catch (const utility::UnsafeFolder& e) {
        spdlog::warn("The compiled-model cache is not used: {}", e.what());
        return {true, model.path()};
    } catch (const std::exception&) {
        return {true, model.path()};
    }
}

bool modelCacheEntryCurrent(const ModelFile& entry, const std::filesystem::path& model) noexcept
{
    return recordHolds(entry.path(), entry.status(), modelFolderOf(model));
}

void removeModelCacheEntry(const std::filesystem::path& entry) noexcept
{
    std::error_code ignored;
    std::filesystem::remove(entry, ignored);
    std::filesystem::remove(weightsRecord(entry), ignored);
    // The data files of this entry's name; a link among them is removed, not followed.
    const std::string prefix = dataPrefix(entry);
    for (std::filesystem::directory_iterator file(entry.parent_path(), ignored), end; !ignored && file != end;
         file.increment(ignored))
        if (file->path().filename().string().starts_with(prefix))
            std::filesystem::remove(file->path(), ignored);
}

ModelCacheWrite::ModelCacheWrite(std::filesystem::path entry) : entry_(std::move(entry))
{
    const std::filesystem::path folder = entry_.parent_path();
    const std::string extension = entry_.extension().string();
    partial_ = newFile(folder, entry_.stem().string() + ".partial-", extension);
    data_ = newFile(folder, dataPrefix(entry_), "");
    // Without a data file of its own, the runtime would write an entry that refers to the
    // model's external data by a name that the entry's folder does not hold.
    if (partial_.empty() || data_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(partial_, ignored);
        std::filesystem::remove(data_, ignored);
        partial_.clear();
        data_.clear();
    }
}

ModelCacheWrite::~ModelCacheWrite()
{
    std::error_code ignored;
    if (!partial_.empty())
        std::filesystem::remove(partial_, ignored);
    if (!data_.empty())
        std::filesystem::remove(data_, ignored);
}

void ModelCacheWrite::commit(std::span<const ModelWeights::File> weights) noexcept
{
    if (partial_.empty() || isEmpty(partial_))
        return;
    // The record first, naming the file that is to be the entry: the entry that stands until
    // the rename is done is not the one the record names, and is not served.
    if (!writeWeightsRecord(entry_, partial_, weights))
        return;
    // An entry made again (its model's weights were written anew) leaves no data behind:
    // each weights file written while a patch runs would otherwise stay in the cache.
    const std::vector<std::filesystem::path> replaced = dataFilesOf(entry_);
    std::error_code failed;
    std::filesystem::rename(partial_, entry_, failed);
    if (failed)
        return;
    partial_.clear();
    for (const std::filesystem::path& file : replaced)
        if (file != data_)
            std::filesystem::remove(file, failed);
    // A model without large initializers leaves its data file empty and unnamed.
    if (!isEmpty(data_))
        data_.clear();
}

} // namespace kx
