// A model file cut short between the check of its size and the read of its bytes, as a copy
// over the model or an exporter writing it again does while a box opens it: a load error
// that names the file, never a signal that takes the host down with the patch.
// This program's own fstat cuts the armed file in half as soon as the check has seen its
// size, so the cut comes at the same point on every run.
#include "ml/InferenceRuntime.h"
#include "ml/ModelFile.h"
#include "ml/OrtInferenceRunner.h"
#include "tests/ml/ModelFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The file whose next check cuts it short: its inode, and its path to cut it by.
std::atomic<ino_t> armedInode{0};
std::string armedPath;

void cutShortWhenChecked(const fs::path& file)
{
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    armedPath = file.string();
    armedInode.store(status.st_ino);
}

} // namespace

extern "C" int fstat(int descriptor, struct stat* status) noexcept
{
    using Fstat = int (*)(int, struct stat*);
    static const auto next = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat"));
    const int result = next(descriptor, status);
    ino_t armed = armedInode.load();
    if (result == 0 && armed != 0 && status->st_ino == armed && armedInode.compare_exchange_strong(armed, 0))
        static_cast<void>(::truncate(armedPath.c_str(), status->st_size / 2));
    return result;
}

namespace {

using kx::test::testModel;

// A copy of a test model of the test's own, which may be cut.
fs::path copyOf(const fs::path& model, const fs::path& folder)
{
    const fs::path copy = folder / model.filename();
    fs::copy_file(model, copy);
    return copy;
}

class ModelFileCutShort : public kx::test::ModelFixture {};

TEST_F(ModelFileCutShort, IsRefusedNamingTheFile)
{
    const fs::path model = copyOf(testModel("add_and_double"), temp().path());
    const auto size = fs::file_size(model);
    cutShortWhenChecked(model);
    try {
        const kx::ModelFile file(model);
        // A mapping of the file would raise a bus error here, past its new end.
        const auto bytes = file.bytes();
        const auto sum = std::accumulate(bytes.begin(), bytes.end(), 0u,
                                         [](unsigned total, std::byte b) { return total + std::to_integer<unsigned>(b); });
        ADD_FAILURE() << "read " << bytes.size() << " bytes, summing " << sum;
    } catch (const Ort::Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Load model from " + model.string() + " failed: the file was cut short while it was read (" +
                      std::to_string(size / 2) + " of " + std::to_string(size) +
                      " bytes); open again once it is written whole");
    }
    EXPECT_EQ(fs::file_size(model), size / 2);
}

TEST_F(ModelFileCutShort, IsALoadErrorOfTheSession)
{
    const fs::path model = copyOf(testModel("add_and_double"), temp().path());
    cutShortWhenChecked(model);
    try {
        kx::OrtInferenceRunner runner(model, "cpu", "");
        ADD_FAILURE() << "a session of half a model";
    } catch (const Ort::Exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Load model from " + model.string() +
                                                      " failed: the file was cut short while it was read ("))
            << e.what();
    }
}

} // namespace
