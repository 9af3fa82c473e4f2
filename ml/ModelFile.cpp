#include "ml/ModelFile.h"

#include "ml/OrtApi.h"
#include "utility/ControlCharacters.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace kx {
namespace {

class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~Descriptor()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

[[noreturn]] void failLoading(const std::filesystem::path& path, int error)
{
    const OrtErrorCode code = error == ENOENT || error == ENOTDIR ? ORT_NO_SUCHFILE : ORT_FAIL;
    throw Ort::Exception(loadFailureText(path, std::strerror(error)), code);
}

constexpr std::byte noBytes{};

// The `size` bytes the file had when it was checked. One cut short meanwhile is refused: what
// it still holds is part of some other model, or of none.
void readAll(int file, std::byte* bytes, std::size_t size, const std::filesystem::path& path)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pread(file, bytes + done, size - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            failLoading(path, errno);
        if (count == 0)
            throw Ort::Exception(
                loadFailureText(path, fmt::format("the file was cut short while it was read ({} of {} bytes); "
                                                  "open again once it is written whole",
                                                  done, size)),
                ORT_FAIL);
        done += static_cast<std::size_t>(count);
    }
}

} // namespace

std::string noRegularFileText(std::string_view who, const std::filesystem::path& path)
{
    return fmt::format("{} names no regular file: {}", who, utility::escapeControlCharacters(path.string()));
}

std::string loadFailureText(const std::filesystem::path& path, std::string_view reason)
{
    // The reason may be the runtime's, quoting the model's own names.
    return fmt::format("Load model from {} failed: {}", utility::escapeControlCharacters(path.string()),
                       utility::escapeControlCharacters(reason));
}

NotARegularModelFile::NotARegularModelFile(std::filesystem::path path)
    : std::runtime_error(noRegularFileText("The model path", path)), path_(std::move(path))
{
}

ModelFile::ModelFile(std::filesystem::path path) : path_(std::move(path)), bytes_(&noBytes)
{
    // Without O_NONBLOCK a named pipe would block the open until a writer came.
    const Descriptor file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        // A socket, or a device without its driver, cannot be opened at all.
        if (errno == ENXIO || errno == ENODEV)
            throw NotARegularModelFile(path_);
        failLoading(path_, errno);
    }
    if (::fstat(file.get(), &status_) != 0)
        failLoading(path_, errno);
    if (!S_ISREG(status_.st_mode))
        throw NotARegularModelFile(path_);
    if (status_.st_size <= 0)
        return;
    const auto size = static_cast<std::size_t>(status_.st_size);
    try {
        read_ = std::make_unique_for_overwrite<std::byte[]>(size);
    } catch (const std::bad_alloc&) {
        throw Ort::Exception(loadFailureText(path_, fmt::format("{} bytes do not fit in memory", size)), ORT_FAIL);
    }
    readAll(file.get(), read_.get(), size, path_);
    bytes_ = read_.get();
    size_ = size;
}

} // namespace kx
