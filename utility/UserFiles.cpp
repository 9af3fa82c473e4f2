/*
 * Finds per-user folders from the XDG variables or HOME, reads files whole or up to a byte limit,
 * and writes and deletes them. A bounded read holds one descriptor in OpenFile, so fstat and read
 * see the same opened file. A write goes to a temporary beside the target that is then renamed
 * over it, and failWith turns errno into std::system_error.
 */
#include "utility/UserFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace kx::utility {
namespace {

// An XDG base folder: the variable when it holds an absolute path (XDG's rules ignore a
// relative one), else `fallback` in the home folder.
std::optional<std::filesystem::path> xdgFolder(const char* variable, const std::filesystem::path& fallback)
{
    // An empty or relative value fails is_absolute and falls through to HOME.
    if (const char* xdg = std::getenv(variable); xdg && std::filesystem::path{xdg}.is_absolute())
        return std::filesystem::path{xdg};
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path{home} / fallback;
    return std::nullopt;
}

// The folder that stands for Windows' local application data.
std::optional<std::filesystem::path> localAppDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> perUserFolder()
{
    auto base = localAppDataFolder();
    if (!base)
        return std::nullopt;
    return *base / "Quorrin Labs" / "kx.oriel";
}

[[noreturn]] void failWith(const char* operation, const std::filesystem::path& path)
{
    // Reads errno when it is called, so it must directly follow the failing call.
    throw std::system_error(errno, std::generic_category(), std::string(operation) + " " + path.string());
}

// An open file descriptor, closed on every way out.
class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))
    {
        if (fd_ < 0)
            failWith("open", path);
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

void writeWhole(const std::filesystem::path& path, std::string_view data)
{
    std::ofstream out;
    // Set before open, so a failed open throws as well.
    out.exceptions(std::ios::failbit | std::ios::badbit);
    out.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closing here lets a failed final flush throw; the destructor would not report it.
    out.close();
}

} // namespace

std::filesystem::path localAppDataPath(std::string_view name)
{
    auto folder = perUserFolder();
    if (!folder)
        throw std::runtime_error("Unable to manage local app data");
    if (!name.empty())
        *folder /= name;
    // Removes "." and "name/.." steps lexically, without touching the filesystem.
    return folder->lexically_normal();
}

std::filesystem::path userDataPath(std::filesystem::path name)
{
    auto folder = perUserFolder();
    if (!folder)
        return {};
    return *folder / name;
}

std::filesystem::path userCacheHome()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache").value_or(std::filesystem::path{});
}

std::string readFile(const std::filesystem::path& path)
{
    std::string data;
    // file_size throws std::filesystem::filesystem_error for a missing file before any stream
    // opens; the reservation only avoids regrowth.
    data.reserve(std::filesystem::file_size(path));
    std::ifstream in;
    in.exceptions(std::ios::failbit | std::ios::badbit);
    in.open(path, std::ios::in | std::ios::binary);
    data.assign(std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{});
    return data;
}

BoundedFile readFileUpTo(const std::filesystem::path& path, std::size_t limit)
{
    const OpenFile file(path);
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0)
        failWith("fstat", path);
    BoundedFile result;
    // A negative st_size counts as 0, and a file larger than the limit is reported by its size
    // alone, with nothing read.
    result.size = static_cast<std::uintmax_t>(std::max<off_t>(status.st_size, 0));
    if (result.size > limit)
        return result;

    // One byte beyond the limit tells a file that grew from one that did not.
    std::string data(std::min<std::uintmax_t>(result.size, limit) + 1, '\0');
    // Example with a limit of 100: an fstat size of 10 gives an 11-byte buffer, and a read of 0
    // after 10 bytes ends the loop. If the file grew, the buffer fills to 11, grows to 22 and so
    // on up to 101; filling all 101 bytes exceeds the limit and the file is refused.
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > limit) {
                result.size = filled;
                return result;
            }
            data.resize(std::min(limit + 1, data.size() * 2));
        }
        const ssize_t got = ::read(file.fd(), data.data() + filled, data.size() - filled);
        if (got < 0) {
            // A read interrupted by a signal is repeated.
            if (errno == EINTR)
                continue;
            failWith("read", path);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    data.resize(filled);
    result.size = filled;
    result.data = std::move(data);
    return result;
}

void writeFile(const std::filesystem::path& path, std::string_view data)
{
    // A path such as "dir/" has no file name and is refused as "no such file or directory".
    if (!path.has_filename())
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));

    const auto parent = path.parent_path();
    std::error_code ec;
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (ec)
        throw std::filesystem::filesystem_error("create_directories", parent, ec);

    // Unique per process and call, so concurrent writers never share a temporary.
    static std::atomic<unsigned> serial{0};
    auto temporary = path;
    // For "cfg.json" in process 4242, the first call writes "cfg.json.tmp4242.0". Because it lies
    // beside the target, the rename stays in one folder and replaces the target in one step.
    temporary += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial++);
    try {
        writeWhole(temporary, data);
        std::filesystem::rename(temporary, path);
    } catch (const std::exception&) {
        // The error-code form keeps a failed cleanup from replacing the exception that is being
        // rethrown.
        std::filesystem::remove(temporary, ec);
        throw;
    }
}

bool deleteFile(const std::filesystem::path& path)
{
    // Unlike Windows, a read-only file goes with its folder's permission alone.
    std::error_code ec;
    // symlink_status judges a link itself, so the link is removed rather than its target. Folders
    // are refused because remove would delete an empty one.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || std::filesystem::is_directory(status))
        return false;
    return std::filesystem::remove(path, ec) && !ec;
}

} // namespace kx::utility
