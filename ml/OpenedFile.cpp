/*
 * Opens a file read-only, with its descriptor closed across exec, and records its status from the
 * open descriptor. Reads always start at offset zero and retry when interrupted. They stop short
 * at end of file, so a caller learns the file shrank from the count returned. Every failure
 * becomes a std::system_error carrying errno and the name of the call that failed.
 */
#include "ml/OpenedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace kx {
namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

OpenedFile::OpenedFile(const std::filesystem::path& path)
{
    // Without O_NONBLOCK a named pipe would block the open until a writer came.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor_ < 0)
        fail("open");
    if (::fstat(descriptor_, &status_) != 0) {
        // close may overwrite errno, and fail reads errno, so the fstat error is saved and
        // restored around it.
        const int error = errno;
        ::close(descriptor_);
        errno = error;
        fail("fstat");
    }
}

OpenedFile::~OpenedFile()
{
    ::close(descriptor_);
}

std::filesystem::path OpenedFile::resolvedPath() const
{
    // Resolves the descriptor's entry under /proc, so the answer is the file actually held open,
    // whatever links its path went through.
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor_));
}

std::size_t OpenedFile::read(std::span<std::byte> bytes) const
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::pread(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail("pread");
        // End of file before the span is full means the file was cut short: with a 100-byte span
        // and a file now 60 bytes long, 60 is returned.
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

} // namespace kx
