/*
 * Makes a chain of folders and checks that the part below a given base is private. Every missing
 * folder is made with mode 0700, and each folder of the relative part is then examined with lstat
 * for its type, owner and permissions.
 */
#include "utility/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace kx::utility {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path)
{
    // Reads errno as the failing call left it, so it must run straight after that call.
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Made when missing; an existing one, or one that another process makes first, is kept.
void makeFolder(const std::filesystem::path& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        fail("mkdir", path);
}

void checkPrivate(const std::filesystem::path& path)
{
    struct stat status {};
    // lstat looks at a link itself, so a link in place of the folder fails the folder test.
    if (::lstat(path.c_str(), &status) != 0)
        fail("lstat", path);
    if (!S_ISDIR(status.st_mode))
        throw UnsafeFolder(path.string() + " is not a folder");
    if (status.st_uid != ::geteuid())
        throw UnsafeFolder(path.string() + " belongs to another user");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw UnsafeFolder(path.string() + " is open to other users");
}

} // namespace

std::filesystem::path makePrivateFolder(const std::filesystem::path& base, const std::filesystem::path& relative)
{
    // A relative base would put the folder wherever the host happens to run.
    if (!base.is_absolute())
        throw std::filesystem::filesystem_error("makePrivateFolder", base,
                                                std::make_error_code(std::errc::invalid_argument));
    std::filesystem::path folder;
    // The folders of the base are made but never checked, so a shared parent such as the root
    // passes.
    for (const std::filesystem::path& part : base) {
        folder /= part;
        makeFolder(folder);
    }
    for (const std::filesystem::path& part : relative) {
        folder /= part;
        makeFolder(folder);
        checkPrivate(folder);
    }
    return folder;
}

} // namespace kx::utility
