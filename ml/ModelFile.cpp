#include "ml/ModelFile.h"

#include "ml/OrtApi.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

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
    throw Ort::Exception(fmt::format("Load model from {} failed: {}", path.string(), std::strerror(error)), code);
}

constexpr std::byte noBytes{};

// The whole file, for a file system that cannot map it; a file cut short meanwhile gives
// what it still holds.
std::size_t readAll(int file, std::byte* bytes, std::size_t size, const std::filesystem::path& path)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pread(file, bytes + done, size - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            failLoading(path, errno);
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

} // namespace

std::string noRegularFileText(std::string_view who, const std::filesystem::path& path)
{
    return fmt::format("{} names no regular file: {}", who, path.string());
}

NotARegularModelFile::NotARegularModelFile(std::filesystem::path path)
    : std::runtime_error(noRegularFileText("The model path", path)), path_(std::move(path))
{
}

ModelFile::~ModelFile()
{
    if (mapped_ != nullptr)
        ::munmap(mapped_, size_);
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
    if (void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0); mapped != MAP_FAILED) {
        mapped_ = mapped;
        bytes_ = static_cast<const std::byte*>(mapped);
        size_ = size;
        return;
    }
    read_ = std::make_unique_for_overwrite<std::byte[]>(size);
    size_ = readAll(file.get(), read_.get(), size, path_);
    bytes_ = read_.get();
}

} // namespace kx
