// The per-user folder and whole-file reading and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kx::utility {

// The per-user folder ("Quorrin Labs"/"kx.oriel" in $XDG_DATA_HOME, else in
// ~/.local/share), followed by `name` when it is not empty, made lexically normal.
// Throws std::runtime_error "Unable to manage local app data" when there is no such folder.
std::filesystem::path localAppDataPath(std::string_view name);

// The per-user folder followed by `name`, not normalised; empty when there is no folder.
std::filesystem::path userDataPath(std::filesystem::path name);

// The user's cache folder: $XDG_CACHE_HOME when it is absolute, else ~/.cache; empty when
// there is neither. Nothing is created.
std::filesystem::path userCacheHome();

// The whole file. Lets the standard library's exceptions through.
std::string readFile(const std::filesystem::path& path);

// What readFileUpTo found.
struct BoundedFile {
    std::optional<std::string> data; // none: the file holds more than the limit
    std::uintmax_t size = 0;         // the bytes the file holds, as far as they were counted
};

// The whole file when it holds at most `limit` bytes. The size is that of the file opened
// (nothing is read from a larger one), and a file that grows past the limit while it is read
// is refused as well. A named pipe is opened without waiting for a writer. Throws
// std::system_error naming the path when the file cannot be opened or read.
BoundedFile readFileUpTo(const std::filesystem::path& path, std::size_t limit);

// Replaces the file's content, creating missing parent folders. The data goes to a
// temporary sibling that is renamed over the target, so a failure never damages a good
// existing file; it then removes only the temporary and rethrows.
void writeFile(const std::filesystem::path& path, std::string_view data);

// Removes a file, also a read-only one; false when there was none or it stayed.
bool deleteFile(const std::filesystem::path& path);

} // namespace kx::utility
