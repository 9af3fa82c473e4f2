/*
 * Indexes the embedded files by normalised path and adds every folder prefix on each path as a
 * directory entry. Lookups normalise the requested path in the same way.
 */
#include "utility/ResourceFilesystem.h"

namespace kx::utility {

ResourceFilesystem::ResourceFilesystem(std::span<const ResourceFile> files)
{
    // The empty path is the root folder, so find("/") succeeds even when there are no files.
    index_.emplace(std::string{}, Entry{});
    for (const auto& file : files) {
        const std::string path = normalizePath(std::string{file.path});
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            index_.emplace(path.substr(0, slash), Entry{});
        index_.insert_or_assign(path, Entry{Entry::Kind::file, file.bytes});
    }
}

std::string ResourceFilesystem::normalizePath(std::string path)
{
    path.erase(0, path.find_first_not_of('/'));
    path.erase(path.find_last_not_of('/') + 1);
    // Each pass drops one '/' and searches again from the same spot, so "a///b" becomes "a//b" and
    // then "a/b".
    for (auto run = path.find("//"); run != std::string::npos; run = path.find("//", run))
        path.erase(run, 1);
    return path;
}

const ResourceFilesystem::Entry* ResourceFilesystem::find(std::string_view path) const
{
    const auto it = index_.find(normalizePath(std::string{path}));
    return it == index_.end() ? nullptr : &it->second;
}

} // namespace kx::utility
