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
    if (bytes_ != nullptr)
        ::munmap(const_cast<std::byte*>(bytes_), size_);
}

ModelFile::ModelFile(std::filesystem::path path) : path_(std::move(path))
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
    // An empty file has nothing to map; the runtime refuses its empty bytes itself.
    if (status_.st_size <= 0)
        return;
    const auto size = static_cast<std::size_t>(status_.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (mapped == MAP_FAILED)
        failLoading(path_, errno);
    bytes_ = static_cast<const std::byte*>(mapped);
    size_ = size;
}

} // namespace kx
