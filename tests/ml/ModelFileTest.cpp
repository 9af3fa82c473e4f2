// The model file opened once: what it hands on, what it refuses without blocking, and the
// words of its refusals.
#include "ml/ModelFile.h"
#include "ml/OrtApi.h"
#include "tests/support/ErrorText.h"
#include "tests/support/PipeWatchdog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string textOf(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(ModelFile, HandsOnTheBytesAndStatusOfTheFileItOpened)
{
    kx::test::TempFolder folder;
    const fs::path file = folder / "model.onnx";
    std::ofstream(file, std::ios::binary) << "model bytes";
    const fs::path link = folder / "link.onnx";
    fs::create_symlink(file, link);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);

    for (const fs::path& path : {file, link}) {
        SCOPED_TRACE(path);
        const kx::ModelFile model(path);
        EXPECT_EQ(model.path(), path);
        EXPECT_EQ(textOf(model.bytes()), "model bytes");
        EXPECT_EQ(model.status().st_size, 11);
        EXPECT_EQ(model.status().st_ino, status.st_ino);
        EXPECT_TRUE(S_ISREG(model.status().st_mode));
    }
    // Empty, yet never null: the runtime takes a null model for a caller's mistake.
    std::ofstream(file, std::ios::binary | std::ios::trunc).flush();
    EXPECT_TRUE(kx::ModelFile(file).bytes().empty());
    EXPECT_NE(kx::ModelFile(file).bytes().data(), nullptr);
}

// A file that holds fewer bytes than its size says is refused, not handed on in part: a
// kernel attribute, which claims a page and holds a line.
TEST(ModelFile, AFileThatHoldsLessThanItsSizeIsRefused)
{
    const fs::path attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
    if (!fs::is_regular_file(attribute))
        GTEST_SKIP() << "no " << attribute << " here";
    try {
        kx::ModelFile model(attribute);
        ADD_FAILURE() << "read " << model.bytes().size() << " bytes";
    } catch (const Ort::Exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Load model from " + attribute.string() +
                                                      " failed: the file was cut short while it was read ("))
            << e.what();
    }
}

// A file larger than the runtime reads is refused from its size, before a byte is read: a
// sparse file of that size holds no data, so reading it would only fill memory with zeros.
TEST(ModelFile, AFileOverTheRuntimesLimitIsRefusedFromItsSize)
{
    kx::test::TempFolder folder;
    const fs::path file = folder / "large.onnx";
    std::ofstream(file, std::ios::binary).flush();
    constexpr std::uintmax_t limit = 2147483647; // 2^31 - 1: protobuf counts a message's bytes in an int
    for (const std::uintmax_t size : {limit + 1, std::uintmax_t{3} << 30}) {
        SCOPED_TRACE(size);
        fs::resize_file(file, size);
        try {
            kx::ModelFile model(file);
            ADD_FAILURE() << "opened";
        } catch (const Ort::Exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Load model from " + file.string() + " failed: the file holds " + std::to_string(size) +
                          " bytes, more than the 2147483647 a model file can hold (2 GB); a larger model keeps its "
                          "weights in external data, in files beside it");
            EXPECT_EQ(e.GetOrtErrorCode(), ORT_INVALID_ARGUMENT);
        }
    }
    // At the limit the file is opened; its bytes are read only when asked for.
    fs::resize_file(file, limit);
    EXPECT_EQ(kx::ModelFile(file).status().st_size, static_cast<off_t>(limit));
}

// Opened without blocking and checked as opened: a named pipe neither blocks nor is read.
TEST(ModelFile, RefusesWhatIsNoRegularFileWithoutBlocking)
{
    kx::test::TempFolder folder;
    const fs::path pipe = folder / "pipe.onnx";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path socketPath = folder / "socket.onnx";
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    const fs::path linkToPipe = folder / "link.onnx";
    fs::create_symlink(pipe, linkToPipe);
    fs::create_directory(folder / "folder.onnx");

    for (const fs::path& path : {pipe, linkToPipe, socketPath, folder / "folder.onnx", fs::path("/dev/null")}) {
        SCOPED_TRACE(path);
        kx::test::PipeWatchdog watchdog(pipe, 10s);
        try {
            kx::ModelFile model(path);
            ADD_FAILURE() << "opened";
        } catch (const kx::NotARegularModelFile& e) {
            EXPECT_EQ(e.path(), path);
            EXPECT_EQ(std::string(e.what()), "The model path names no regular file: " + path.string());
        }
        EXPECT_TRUE(watchdog.finish()) << "the open blocked on the pipe";
    }
    ::close(socket);
}

// A file that cannot be opened is refused as the runtime refuses it when it opens a model.
TEST(ModelFile, AFileThatCannotBeOpenedIsRefusedAsTheRuntimeWould)
{
    kx::test::TempFolder folder;
    const fs::path missing = folder / "missing.onnx";
    const fs::path locked = folder / "locked.onnx";
    std::ofstream(locked) << "model";
    fs::permissions(locked, fs::perms::none);
    struct Row {
        fs::path path;
        OrtErrorCode code;
        std::string reason;
    };
    std::vector<Row> rows{{missing, ORT_NO_SUCHFILE, "No such file or directory"},
                          {folder / "missing" / "model.onnx", ORT_NO_SUCHFILE, "No such file or directory"}};
    if (::geteuid() != 0) // root reads any file
        rows.push_back({locked, ORT_FAIL, "Permission denied"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        try {
            kx::ModelFile model(row.path);
            ADD_FAILURE() << "opened";
        } catch (const Ort::Exception& e) {
            EXPECT_EQ(e.GetOrtErrorCode(), row.code);
            EXPECT_EQ(std::string(e.what()), "Load model from " + row.path.string() + " failed: " + row.reason);
        }
    }
}

TEST(ModelFile, TheAttributeNamesTheRefusalOfWhatIsNoRegularFile)
{
    EXPECT_EQ(kx::namingModelAttribute("@mlmodel", [] { return 7; }), 7);
    kx::test::expectError<std::runtime_error>(
        [] { kx::namingModelAttribute("@skelmodel", []() -> int { throw kx::NotARegularModelFile("/tmp/pipe"); }); },
        "@skelmodel names no regular file: /tmp/pipe");
    // Other refusals keep their own type and words.
    kx::test::expectError<std::out_of_range>(
        [] { kx::namingModelAttribute("@mlmodel", []() -> int { throw std::out_of_range("not found"); }); },
        "not found");
}

} // namespace
