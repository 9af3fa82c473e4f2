#include "ml/ModelWeights.h"

#include "ml/ExternalTensors.h"
#include "ml/OpenedFile.h"

#include <fcntl.h>
#include <onnxruntime_session_options_config_keys.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <string_view>
#include <utility>
#include <system_error>

namespace kx {
namespace {

// The folder the runtime is given when nothing was copied: one that cannot exist, since
// /dev/null is no folder. A tensor the runtime would read from a file then fails to load.
const char* const noFolder = "/dev/null/kx.oriel";

// Reads and copies for one model; every refusal names the model first (loadFailureText, which
// escapes what the model names).
class Reader {
public:
    explicit Reader(const ModelFile& model) : model_(model), folder_(model.path().parent_path())
    {
        if (folder_.empty())
            folder_ = ".";
    }

    [[noreturn]] void fail(const std::string& reason, OrtErrorCode code = ORT_FAIL) const
    {
        throw Ort::Exception(loadFailureText(model_.path(), reason), code);
    }
    // The runtime's own words for a location it will not follow.
    [[noreturn]] void refuseLocation(const ExternalTensor& tensor, const std::string& why) const
    {
        fail(fmt::format("External data path validation failed for initializer: {}. Error: {}", tensor.name, why),
             ORT_INVALID_ARGUMENT);
    }

    ModelWeights::File read(const ExternalTensor& tensor)
    {
        const std::filesystem::path location(tensor.location);
        if (location.is_absolute())
            refuseLocation(tensor, "Absolute path not allowed for external data location");
        const std::filesystem::path path = folder_ / location;
        // A name with a zero byte names some other file: the system reads it only up to that byte.
        if (tensor.location.find('\0') != std::string::npos)
            refuseLocation(tensor, fmt::format("External data path does not exist: \"{}\"", path.string()));
        try {
            const OpenedFile file(path);
            const std::filesystem::path resolved = resolvedPath(file, path);
            if (!inside(resolved))
                refuseLocation(tensor, fmt::format("External data path escapes model directory. External data path: "
                                                   "\"{}\" resolved path: \"{}\" allowed directory: \"{}\"",
                                                   tensor.location, resolved.string(), folder_.string()));
            if (!file.isRegular())
                fail(fmt::format("the external data of tensor {} names no regular file: {}", tensor.name, path.string()));
            return readAll(file, tensor, path);
        } catch (const std::system_error& e) {
            if (e.code().value() == ENOENT || e.code().value() == ENOTDIR)
                refuseLocation(tensor, fmt::format("External data path does not exist: \"{}\"", path.string()));
            if (e.code().value() == ENXIO || e.code().value() == ENODEV)
                fail(fmt::format("the external data of tensor {} names no regular file: {}", tensor.name, path.string()));
            fail(fmt::format("the external data file {} of tensor {} cannot be read: {}", path.string(), tensor.name,
                             std::strerror(e.code().value())));
        }
    }

    // Writes `file` into `folder` at its location, making the folders on its way: the runtime
    // resolves the location there as it would in the model's folder.
    void copy(const ModelWeights::File& file, const std::filesystem::path& folder) const
    {
        const std::filesystem::path location = std::filesystem::path(file.location);
        std::filesystem::path at = folder;
        for (const std::filesystem::path& part : location.parent_path()) {
            if (part == "." || part.empty())
                continue;
            if (part == "..") {
                // Read from inside the model's folder through a link, which the copy has not.
                if (at == folder)
                    fail(fmt::format("the external data location {} leaves the model's folder",
                                     file.location));
                at = at.parent_path();
                continue;
            }
            at /= part;
            if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
                failCopy(file, folder);
        }
        const std::filesystem::path target = at / location.filename();
        const int descriptor = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
            failCopy(file, folder);
        std::size_t done = 0;
        while (done < file.size) {
            const ssize_t count = ::write(descriptor, file.bytes.get() + done, file.size - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                const int error = count < 0 ? errno : ENOSPC;
                ::close(descriptor);
                errno = error;
                failCopy(file, folder);
            }
            done += static_cast<std::size_t>(count);
        }
        if (::close(descriptor) != 0)
            failCopy(file, folder);
    }

    [[noreturn]] void failCopy(const ModelWeights::File& file, const std::filesystem::path& folder) const
    {
        fail(fmt::format("the external data {} is read by the runtime from a file, and could not be copied to {}: {}",
                         file.location, folder.string(), std::strerror(errno)));
    }

private:
    const ModelFile& model_;
    std::filesystem::path folder_;
    std::filesystem::path canonicalFolder_;
    // Each file read, by its device and inode.
    std::map<std::pair<dev_t, ino_t>, ModelWeights::File> read_;

    static std::filesystem::path resolvedPath(const OpenedFile& file, const std::filesystem::path& path)
    {
        try {
            return file.resolvedPath();
        } catch (const std::filesystem::filesystem_error&) {
            return std::filesystem::canonical(path); // without /proc: the path as it resolves now
        }
    }

    bool inside(const std::filesystem::path& resolved)
    {
        if (canonicalFolder_.empty())
            canonicalFolder_ = std::filesystem::canonical(folder_);
        const std::string base = canonicalFolder_.string();
        const std::string path = resolved.string();
        return base == "/" ? path.size() > 1 : path.starts_with(base + "/");
    }

    // The file's bytes, read once whatever name it is opened by: by its device and inode.
    ModelWeights::File readAll(const OpenedFile& file, const ExternalTensor& tensor, const std::filesystem::path& path)
    {
        const std::pair<dev_t, ino_t> identity{file.status().st_dev, file.status().st_ino};
        if (const auto known = read_.find(identity); known != read_.end())
            return {tensor.location, known->second.status, known->second.bytes, known->second.size};
        const auto size = static_cast<std::size_t>(std::max<off_t>(file.status().st_size, 0));
        std::unique_ptr<std::byte[]> bytes;
        try {
            bytes = std::make_unique_for_overwrite<std::byte[]>(std::max<std::size_t>(size, 1));
        } catch (const std::bad_alloc&) {
            fail(fmt::format("the external data file {} ({} bytes) does not fit in memory", path.string(), size));
        }
        const std::size_t done = file.read({bytes.get(), size});
        if (done < size)
            fail(cutShortText("the external data file " + path.string(), done, size));
        ModelWeights::File read{tensor.location, file.status(), std::move(bytes), size};
        read_.emplace(identity, read);
        return read;
    }
};

// The runtime takes "./" off the start of each name it is handed, though not off the
// locations it looks them up by: a location that starts so is handed with one more.
std::string runtimeName(const std::string& location)
{
    return location.starts_with("./") ? "./" + location : location;
}

// A folder of this process's own, for the user alone, in the temporary folder.
std::filesystem::path newPrivateFolder()
{
    std::string name = (std::filesystem::temp_directory_path() / "kx.oriel-weights-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return name;
}

} // namespace

ModelWeights::ModelWeights(const ModelFile& model)
{
    const std::vector<ExternalTensor> tensors = externalTensors(model.bytes());
    if (tensors.empty())
        return;
    Reader reader(model);
    // The copies by where they lie in their folder, which two locations may share ("w.bin",
    // "./w.bin"): the file read for the first.
    std::map<std::filesystem::path, std::size_t> copied;
    for (const ExternalTensor& tensor : tensors) {
        const auto known = std::find_if(files_.begin(), files_.end(),
                                        [&](const File& file) { return file.location == tensor.location; });
        const std::size_t position = static_cast<std::size_t>(known - files_.begin());
        if (known == files_.end())
            files_.push_back(reader.read(tensor));
        const File& file = files_[position];
        if (tensor.fromMemory)
            continue;
        const auto [copy, isNew] =
            copied.try_emplace(std::filesystem::path(file.location).lexically_normal(), position);
        if (!isNew) {
            const File& first = files_[copy->second];
            if (first.size != file.size ||
                !std::equal(first.bytes.get(), first.bytes.get() + first.size, file.bytes.get()))
                reader.fail(fmt::format("the external data locations {} and {} name one file for the runtime, which "
                                        "reads it from a file, but two files here",
                                        first.location, file.location));
            continue;
        }
        if (copies_.folder.empty()) {
            try {
                copies_.folder = newPrivateFolder();
            } catch (const std::exception& e) {
                reader.fail(fmt::format("the external data {} is read by the runtime from a file, and no folder could "
                                        "be made for a copy of it: {}",
                                        file.location, e.what()));
            }
        }
        reader.copy(file, copies_.folder);
    }
}

ModelWeights::Copies::~Copies()
{
    if (folder.empty())
        return;
    // The runtime keeps what it mapped of a copy; gone from its folder, no one can cut it.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void ModelWeights::handTo(Ort::SessionOptions& options) const
{
    options.AddConfigEntry(kOrtSessionOptionsModelExternalInitializersFileFolderPath,
                           copies_.folder.empty() ? noFolder : copies_.folder.c_str());
    if (files_.empty())
        return;
    std::vector<std::string> names;
    std::vector<char*> buffers;
    std::vector<std::size_t> sizes;
    for (const File& file : files_) {
        names.push_back(runtimeName(file.location));
        // The runtime only copies from them.
        buffers.push_back(const_cast<char*>(reinterpret_cast<const char*>(file.bytes.get())));
        sizes.push_back(file.size);
    }
    options.AddExternalInitializersFromFilesInMemory(names, buffers, sizes);
}

} // namespace kx
