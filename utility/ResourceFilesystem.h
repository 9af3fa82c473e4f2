// Read-only files compiled into the library (the OpenCL kernel sources), found by path.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace kx::utility {

// One file as the build embeds it: its path relative to the resource root and its bytes.
struct ResourceFile {
    std::string_view path;
    std::string_view bytes;
};

class ResourceFilesystem {
public:
    struct Entry {
        enum class Kind { directory, file };
        Kind kind = Kind::directory;
        std::string_view bytes; // the file's bytes inside the library; empty for a folder

        bool isFile() const noexcept { return kind == Kind::file; }
    };

    // Indexes the files and every folder on their paths; the bytes are never copied.
    explicit ResourceFilesystem(std::span<const ResourceFile> files);

    // Only '/' separates: no leading or trailing '/', runs of '/' made one.
    static std::string normalizePath(std::string path);

    // The entry of the normalised path, or null when there is none.
    const Entry* find(std::string_view path) const;

private:
    std::map<std::string, Entry, std::less<>> index_;
};

} // namespace kx::utility
