// A model file opened once: what is checked is what the runtime reads, so no file put in
// the path's place between the check and the read (a named pipe, which would block the
// read and the box with it) can reach the runtime. Its bytes are read into memory, never
// mapped: a mapped file cut short while the runtime parses it (a copy over the model, an
// exporter writing it again) would stop the whole process with a bus error. They are read
// only when asked for: a session made from the compiled-model cache needs none of them.
#pragma once

#include "ml/OpenedFile.h"

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kx {

// "<who> names no regular file: <path>", the path escaped (utility/ControlCharacters.h).
std::string noRegularFileText(std::string_view who, const std::filesystem::path& path);

// A model path that names something other than a regular file (after links): a named
// pipe, a device, a socket or a folder.
class NotARegularModelFile : public std::runtime_error {
public:
    explicit NotARegularModelFile(std::filesystem::path path);
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// The largest model file the runtime reads: the bytes of a protobuf message are counted in a
// signed 32-bit integer (2 GB).
inline constexpr std::size_t maxModelFileBytes = 2147483647;

class ModelFile {
public:
    // Opens `path` for reading without blocking and checks the open file: anything but a
    // regular file throws NotARegularModelFile; a file that cannot be opened, or that holds
    // more than maxModelFileBytes, throws the runtime's exception (Ort::Exception "Load model
    // from <path> failed: ..."), as the runtime's own open would. Nothing is read yet.
    explicit ModelFile(std::filesystem::path path);
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;

    // The path as given; the model's external data lies in its folder.
    const std::filesystem::path& path() const noexcept { return path_; }
    // The open file's status (size, times, inode), never the path's.
    const struct stat& status() const noexcept { return file_.status(); }
    // The bytes, as many as the check saw, read at the first call: a file cut short before
    // all of it was read throws Ort::Exception naming it. Never null, also for an empty file, which the
    // runtime then refuses as holding no graph.
    std::span<const std::byte> bytes() const;

private:
    std::filesystem::path path_;
    OpenedFile file_;
    // The bytes once all of them were read; none before, or after a read that fell short.
    mutable std::unique_ptr<std::byte[]> read_;
};

// "Load model from <path> failed: <reason>", as the runtime words a model file it cannot load;
// the path and the reason, which may be the runtime's own words, escaped.
std::string loadFailureText(const std::filesystem::path& path, std::string_view reason);

// "<file> was cut short while it was read (<done> of <size> bytes); open again once it is
// written whole": the reason given for a file found shorter than its check saw.
std::string cutShortText(std::string_view file, std::size_t done, std::size_t size);

// Runs `make`, which opens the model named by `attribute`, and words its refusal of a
// path that names no regular file as "<attribute> names no regular file: <path>".
template <class Make>
auto namingModelAttribute(std::string_view attribute, Make&& make) -> decltype(std::forward<Make>(make)())
{
    try {
        return std::forward<Make>(make)();
    } catch (const NotARegularModelFile& e) {
        throw std::runtime_error(noRegularFileText(attribute, e.path()));
    }
}

} // namespace kx
