// A file given other bytes at its path while keeping what a glance at it shows.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace kx::test {

// Writes `bytes` over the start of the file in place (the same inode) and gives it back
// its access and modification times, as `touch -r` does after a copy: only the change time
// tells. The system moves that on in steps of its clock, so the file is written again
// until it has.
inline void rewriteKeepingTimes(const std::filesystem::path& file, std::string_view bytes)
{
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0) << file;
    const timespec times[2]{before.st_atim, before.st_mtim};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat after = before;
    while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the change time of " << file << " never moved";
        {
            std::fstream same(file, std::ios::binary | std::ios::in | std::ios::out);
            same.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
        ASSERT_EQ(::stat(file.c_str(), &after), 0) << file;
    }
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

} // namespace kx::test
