// A folder that only its owner can use, for files that other users must neither plant nor
// redirect (a cache whose entries are loaded as code-like models).
#pragma once

#include <filesystem>
#include <stdexcept>

namespace kx::utility {

// A folder that exists but cannot be trusted as private: a link, something other than a
// folder, another user's folder, or one that others may use. The text names it and why.
class UnsafeFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `base` / `relative`, made ready: missing folders of `base` are made with mode 0700, as
// XDG's base-directory rules ask; then each component of `relative` is made
// with mode 0700 when missing and, made or found, must be a folder (never followed through
// a link) of the effective user with no permission for group or others, else UnsafeFolder.
// A `base` that is not absolute (empty included), and other failures, throw
// std::filesystem::filesystem_error.
std::filesystem::path makePrivateFolder(const std::filesystem::path& base, const std::filesystem::path& relative);

} // namespace kx::utility
