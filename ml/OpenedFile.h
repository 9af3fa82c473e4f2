// A file that a model is made of (the model itself, its external weights, a cache entry and
// its weights), opened for reading as all of them are: without blocking, so that a named pipe
// put in a file's place neither blocks the open nor is read; checked as opened, so that what
// is checked is what is read; and read with pread into memory, never mapped, so that a file
// cut short while it is read is seen as such rather than stopping the process with a bus error.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <span>

namespace kx {

class OpenedFile {
public:
    // Throws std::system_error with the error of the open or of its check (ENXIO or ENODEV:
    // a socket, or a device without its driver, which cannot be opened at all).
    explicit OpenedFile(const std::filesystem::path& path);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // The open file's status (size, times, inode), never the path's.
    const struct stat& status() const noexcept { return status_; }
    bool isRegular() const noexcept { return S_ISREG(status_.st_mode); }
    // The path of the open file with every link resolved, as the system names it.
    std::filesystem::path resolvedPath() const;

    // Fills `bytes` from the start of the file and answers how many there were: fewer when
    // the file was cut short since it was checked. Throws std::system_error when a read fails.
    std::size_t read(std::span<std::byte> bytes) const;

private:
    int descriptor_ = -1;
    struct stat status_ {};
};

} // namespace kx
