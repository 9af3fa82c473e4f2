#include "ml/ModelFile.h"

#include "ml/OrtApi.h"
#include "utility/ControlCharacters.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace kx {
namespace {

[[noreturn]] void failLoading(const std::filesystem::path& path, int error)
{
    const OrtErrorCode code = error == ENOENT || error == ENOTDIR ? ORT_NO_SUCHFILE : ORT_FAIL;
    throw Ort::Exception(loadFailureText(path, std::strerror(error)), code);
}

// The model file opened and checked; what is no regular file is refused before it is read.
OpenedFile openModel(const std::filesystem::path& path)
{
    try {
        return OpenedFile(path);
    } catch (const std::system_error& e) {
        // A socket, or a device without its driver, cannot be opened at all.
        if (e.code().value() == ENXIO || e.code().value() == ENODEV)
            throw NotARegularModelFile(path);
        failLoading(path, e.code().value());
    }
}

constexpr std::byte noBytes{};

} // namespace

std::string noRegularFileText(std::string_view who, const std::filesystem::path& path)
{
    return fmt::format("{} names no regular file: {}", who, utility::escapeControlCharacters(path.string()));
}

std::string loadFailureText(const std::filesystem::path& path, std::string_view reason)
{
    // The reason may be the runtime's words, quoting the model's own names.
    return fmt::format("Load model from {} failed: {}", utility::escapeControlCharacters(path.string()),
                       utility::escapeLibraryMessage(reason));
}

std::string cutShortText(std::string_view file, std::size_t done, std::size_t size)
{
    return fmt::format("{} was cut short while it was read ({} of {} bytes); open again once it is written whole", file,
                       done, size);
}

NotARegularModelFile::NotARegularModelFile(std::filesystem::path path)
    : std::runtime_error(noRegularFileText("The model path", path)), path_(std::move(path))
{
}

ModelFile::ModelFile(std::filesystem::path path)
    : path_(std::move(path)), file_(openModel(path_))
{
    if (!file_.isRegular())
        throw NotARegularModelFile(path_);
    // Refused from its size: the runtime would refuse it only once all of it was in memory.
    if (static_cast<std::uintmax_t>(status().st_size) > maxModelFileBytes)
        throw Ort::Exception(loadFailureText(path_, fmt::format("the file holds {} bytes, more than the {} a model file "
                                                                "can hold (2 GB); a larger model keeps its weights in "
                                                                "external data, in files beside it",
                                                                status().st_size, maxModelFileBytes)),
                             ORT_INVALID_ARGUMENT);
}

std::span<const std::byte> ModelFile::bytes() const
{
    if (status().st_size <= 0)
        return {&noBytes, 0};
    const auto size = static_cast<std::size_t>(status().st_size);
    if (read_)
        return {read_.get(), size};
    std::unique_ptr<std::byte[]> bytes;
    try {
        bytes = std::make_unique_for_overwrite<std::byte[]>(size);
    } catch (const std::bad_alloc&) {
        throw Ort::Exception(loadFailureText(path_, fmt::format("{} bytes do not fit in memory", size)), ORT_FAIL);
    }
    std::size_t done = 0;
    try {
        done = file_.read({bytes.get(), size});
    } catch (const std::system_error& e) {
        failLoading(path_, e.code().value());
    }
    // What a file cut short still holds is part of some other model, or of none.
    if (done < size)
        throw Ort::Exception(loadFailureText(path_, cutShortText("the file", done, size)), ORT_FAIL);
    read_ = std::move(bytes);
    return {read_.get(), size};
}

} // namespace kx
