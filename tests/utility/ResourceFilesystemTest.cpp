/*
 * Tests the path normaliser and lookups in an embedded filesystem built over the resource entries
 * from testResources, where folders are entries too.
 */
#include "utility/ResourceFilesystem.h"

#include <gtest/gtest.h>

namespace kx::test {
std::span<const kx::utility::ResourceFile> testResources();
}

namespace {

using kx::utility::ResourceFilesystem;

TEST(ResourceFilesystem, NormalisesPaths)
{
    // Only '/' separates: leading, trailing and repeated slashes drop, so "///" becomes the root's
    // "", while a backslash stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/opencl//image_gamma.cl/", "opencl/image_gamma.cl"},
        {"///", ""},
        {"a///b", "a/b"},
        {"opencl\\x.cl", "opencl\\x.cl"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ResourceFilesystem::normalizePath(in), out) << in;
}

TEST(ResourceFilesystem, FindsEmbeddedFilesAndTheirFolders)
{
    const ResourceFilesystem fs{kx::test::testResources()};

    const auto* file = fs.find("//opencl/kernel.cl");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->isFile());
    EXPECT_EQ(file->bytes, "__kernel void k() {}\n");

    const auto* binary = fs.find("opencl/nested/bytes.bin");
    ASSERT_NE(binary, nullptr);
    // The explicit length 3 keeps the zero byte inside the compared bytes.
    EXPECT_EQ(binary->bytes, std::string_view("\x00\xff\x01", 3));

    // Lookups normalise first, so "///" finds the root folder.
    for (const char* folder : {"opencl", "/opencl/nested/", "///"}) {
        const auto* entry = fs.find(folder);
        ASSERT_NE(entry, nullptr) << folder;
        EXPECT_FALSE(entry->isFile()) << folder;
    }
    EXPECT_EQ(fs.find("opencl/absent.cl"), nullptr);
    // A prefix of a name, such as "open", finds nothing.
    EXPECT_EQ(fs.find("open"), nullptr);
}

} // namespace
