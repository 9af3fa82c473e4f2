// The compiled-model cache: its key, its private folder in the user's cache folder, when an
// entry is found, and every failure falling back to the model itself.
#include "ml/ModelCache.h"
#include "tests/ml/ReplacedFile.h"
#include "tests/support/LogLines.h"
#include "tests/support/Sha1.h"
#include "tests/support/TempFolder.h"
#include "utility/Base64.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kx::test::ScopedEnv;

const kx::InferenceProvider cpu{"cpu", "CPU only", 0, true, {{"Test CPU", "", -2}}};
const kx::InferenceProvider tensor{"tensor", "NVIDIA GPU", 0, true, {{"NVIDIA RTX", "31.0.15.3623", 0}}};
const kx::InferenceProvider tensorFp16{"tensor_fp16", "NVIDIA GPU + fp16", 0, true, {{"NVIDIA RTX", "31.0.15.3623", 0}}};
const kx::InferenceProvider newDriver{"tensor", "NVIDIA GPU", 0, true, {{"NVIDIA RTX", "31.0.15.5222", 0}}};
const kx::InferenceProvider twoGpus{"directml", "default; Windows GPU", 0, true,
                                    {{"NVIDIA RTX", "31.0.15.3623", 0}, {"Intel Arc", "31.0.101.4", 2}}};
const kx::InferenceProvider noDevices{"directml", "default; Windows GPU", 0, true, {}};

constexpr timespec modelTime{1700000000, 123456789};

// The user's cache folder, the home folder and the system's temporary folder are the
// test's own, and so is the build identity.
class ModelCache : public testing::Test {
protected:
    ModelCache() { kx::buildIdentity = {0x01, 0x02, 0xFE}; }
    ~ModelCache() override { kx::buildIdentity.clear(); }

    fs::path cacheFolder() const { return temp_ / "kx.oriel" / "onnx.cache"; }
    const kx::test::TempFolder& temp() const { return temp_; }
    // The cache's folders as the cache makes them, for the user alone.
    void makeCacheFolder() const
    {
        fs::create_directories(cacheFolder());
        fs::permissions(cacheFolder().parent_path(), fs::perms::owner_all);
        fs::permissions(cacheFolder(), fs::perms::owner_all);
    }

    static void write(const fs::path& file, std::string_view bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static void setTime(const fs::path& file, timespec time)
    {
        const timespec times[2]{time, time};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    }
    // An entry of these bytes made as a session makes it: written, then put in place with
    // the record of `weights`.
    static void commitEntry(const fs::path& entry, std::string_view bytes,
                            const std::vector<kx::ModelWeights::File>& weights = {})
    {
        kx::ModelCacheWrite written(entry);
        ASSERT_FALSE(written.partial().empty());
        write(written.partial(), bytes);
        written.commit(weights);
    }
    // The model's weights file `location`, as a session read it now.
    std::vector<kx::ModelWeights::File> weightsAsTheyAre(const fs::path& location) const
    {
        std::vector<kx::ModelWeights::File> files(1);
        files[0].location = location.string();
        EXPECT_EQ(::stat((temp_ / "models" / location).c_str(), &files[0].status), 0);
        return files;
    }
    // A model file in the test's folder, with these bytes and modification time.
    fs::path model(const fs::path& name, std::string_view bytes = "model", timespec time = modelTime) const
    {
        const fs::path file = temp_ / "models" / name;
        fs::create_directories(file.parent_path());
        write(file, bytes);
        setTime(file, time);
        return file;
    }

private:
    kx::test::TempFolder temp_;
    ScopedEnv cacheHome_{"XDG_CACHE_HOME", temp_.path().string()};
    ScopedEnv home_{"HOME", (temp_ / "home").string()};
    ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
};

// The cache asked about the model file at `path`, opened as the runner opens it.
kx::ModelCacheFile cacheFile(const fs::path& path, const kx::InferenceProvider& provider, int device)
{
    return kx::modelCacheFile(kx::ModelFile(path), provider, device, "");
}

std::string cacheKey(const fs::path& path, const kx::InferenceProvider& provider, int device,
                     std::string_view options)
{
    return kx::modelCacheKey(kx::ModelFile(path), provider, device, options);
}

std::string littleEndian(std::uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i, value >>= 8)
        bytes.push_back(static_cast<char>(value & 0xFF));
    return bytes;
}

std::string expectedKey(std::string_view identity, std::string_view parts)
{
    const std::string hex = kx::test::sha1Hex(std::string(identity) + std::string(parts));
    std::vector<std::uint8_t> digest;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        digest.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return kx::base64UrlEncode(digest, true, true);
}

TEST_F(ModelCache, TheKeyIsTheDigestOfItsPartsInUrlSafeBase64)
{
    const std::string identity{"\x01\x02\xFE", 3};
    const fs::path pose = model("pose.onnx", "12345");
    const fs::path accented = model("modèles/pose.onnx", "1234567", {1, 999999999});
    // Size, modification time, change time and inode, each 8 bytes little-endian, after the path.
    const auto stamp = [](const fs::path& file, std::uint64_t size, std::uint64_t modified) {
        struct stat status {};
        EXPECT_EQ(::stat(file.c_str(), &status), 0);
        return littleEndian(size) + littleEndian(modified) +
               littleEndian(static_cast<std::uint64_t>(status.st_ctim.tv_sec) * 1000000000u +
                            static_cast<std::uint64_t>(status.st_ctim.tv_nsec)) +
               littleEndian(status.st_ino);
    };
    const std::string poseStamp = stamp(pose, 5, 1700000000123456789u);
    const std::string accentedStamp = stamp(accented, 7, 1999999999u);
    struct Case {
        fs::path model;
        const kx::InferenceProvider* provider;
        int device;
        std::string_view options;
        std::string parts;
    };
    const Case cases[]{
        {pose, &cpu, 0, "", pose.string() + poseStamp + "cpuTest CPU"},
        {pose, &tensor, 0, "", pose.string() + poseStamp + "tensorNVIDIA RTX31.0.15.3623"},
        {pose, &twoGpus, 1, "", pose.string() + poseStamp + "directmlIntel Arc31.0.101.4"},
        {accented, &cpu, 0, "fp16", accented.string() + accentedStamp + "cpuTest CPUfp16"},
    };
    for (const Case& c : cases) {
        const std::string key = cacheKey(c.model, *c.provider, c.device, c.options);
        EXPECT_EQ(key, expectedKey(identity, c.parts)) << c.model << " " << c.provider->name;
        EXPECT_EQ(key.size(), 27u) << key;
        EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << key;
    }
}

TEST_F(ModelCache, EveryPartOfTheKeyGivesItsOwnEntry)
{
    const fs::path pose = model("pose.onnx");
    std::set<std::string> keys{
        cacheKey(pose, cpu, 0, ""),
        cacheKey(pose, tensor, 0, ""),
        cacheKey(pose, tensorFp16, 0, ""), // the same device, half precision
        cacheKey(pose, newDriver, 0, ""),  // a new graphics driver
        cacheKey(pose, twoGpus, 0, ""),
        cacheKey(pose, twoGpus, 1, ""),
        cacheKey(model("other/pose.onnx"), cpu, 0, ""),
        cacheKey(pose, cpu, 0, "options"),
    };
    kx::buildIdentity = {0x01, 0x02, 0xFF}; // another build
    keys.insert(cacheKey(pose, cpu, 0, ""));
    EXPECT_EQ(keys.size(), 9u);
    kx::buildIdentity = {0x01, 0x02, 0xFE};
    EXPECT_EQ(cacheKey(pose, cpu, 0, ""), *keys.find(cacheKey(pose, cpu, 0, "")));
}

// A model replaced at the same path must never be served the entry of the one before,
// also when the replacement keeps the size and gets the modification time back, as an
// archive or a sync tool (`touch -r`) gives it.
TEST_F(ModelCache, AModelReplacedAtItsPathGetsANewEntry)
{
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> replace;
    };
    const auto rewrite = [](std::string_view bytes, timespec time) {
        return [bytes, time](const fs::path& file) {
            write(file, bytes);
            setTime(file, time);
        };
    };
    const Row rows[]{
        {"other bytes of the same size, written later", rewrite("MODEL", {1700000100, 0})},
        {"more bytes, with the same time", rewrite("model, larger", modelTime)},
        {"the same bytes, one nanosecond later", rewrite("model", {modelTime.tv_sec, modelTime.tv_nsec + 1})},
        {"a new file of the same size renamed over it, its time restored",
         [](const fs::path& file) {
             const fs::path fresh = file.parent_path() / "fresh.onnx";
             write(fresh, "MODEL");
             setTime(fresh, modelTime);
             fs::rename(fresh, file);
         }},
        {"the same size rewritten in place, its time restored",
         [](const fs::path& file) { kx::test::rewriteKeepingTimes(file, "MODEL"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(temp() / "kx.oriel");
        const fs::path pose = model("pose.onnx");
        const kx::ModelCacheFile before = cacheFile(pose, cpu, 0);
        ASSERT_FALSE(before.useAsModel);
        commitEntry(before.path / "pose.onnx", "optimised");
        ASSERT_TRUE(cacheFile(pose, cpu, 0).useAsModel);

        row.replace(pose);
        const kx::ModelCacheFile after = cacheFile(pose, cpu, 0);
        EXPECT_FALSE(after.useAsModel) << after.path;
        EXPECT_NE(after.path, before.path);
        EXPECT_EQ(after.path.parent_path(), cacheFolder());
    }
}

TEST_F(ModelCache, AnEntryIsFoundOnceTheRuntimeHasWrittenIt)
{
    const fs::path pose = model("pose.onnx");
    const fs::path folder = cacheFolder() / cacheKey(pose, cpu, 0, "");

    kx::ModelCacheFile answer = cacheFile(pose, cpu, 0);
    EXPECT_FALSE(answer.useAsModel);
    EXPECT_EQ(answer.path, folder);
    EXPECT_TRUE(fs::is_directory(folder));

    write(folder / "pose.onnx", ""); // an empty file is no entry, and is written again
    answer = cacheFile(pose, cpu, 0);
    EXPECT_FALSE(answer.useAsModel);
    EXPECT_EQ(answer.path, folder);

    // A file at the entry's name, but not put there with its record, as the runtime's are.
    write(folder / "pose.onnx", "optimised");
    answer = cacheFile(pose, cpu, 0);
    EXPECT_FALSE(answer.useAsModel);
    EXPECT_EQ(answer.path, folder);

    commitEntry(folder / "pose.onnx", "optimised");
    answer = cacheFile(pose, cpu, 0);
    EXPECT_TRUE(answer.useAsModel);
    EXPECT_EQ(answer.path, folder / "pose.onnx");

    // TensorRT's folder for the same model is another one.
    answer = cacheFile(pose, tensor, 0);
    EXPECT_FALSE(answer.useAsModel);
    EXPECT_NE(answer.path, folder);
    EXPECT_EQ(answer.path.parent_path(), cacheFolder());
}

// An entry and the record of its model's weights are two files, each put in place by a
// rename of its own: whatever stands between or after them (the first rename done and not
// the second, the second failing, two writers sharing the cache whose renames interleave),
// an entry made with other weights than the model's are now is never served.
TEST_F(ModelCache, AnEntryIsServedOnlyBesideTheRecordMadeWithIt)
{
    struct Row {
        const char* what;
        // Makes the entry again after the weights were written again; the entry made of the
        // old weights is at `entry`.
        std::function<void(const fs::path& entry, const std::vector<kx::ModelWeights::File>& weights)> makeAgain;
    };
    const Row rows[]{
        {"two writers: record 1, record 2, entry 2, entry 1",
         [&](const fs::path& entry, const std::vector<kx::ModelWeights::File>& weights) {
             // The first writer's entry, whose rename comes last.
             const fs::path first = temp() / "first writer's entry";
             fs::create_hard_link(entry, first);
             commitEntry(entry, "optimised with the new weights", weights);
             ASSERT_TRUE(fs::exists(entry));
             fs::rename(first, entry);
         }},
        {"the entry's rename fails after the record's",
         [&](const fs::path& entry, const std::vector<kx::ModelWeights::File>& weights) {
             kx::ModelCacheWrite written(entry);
             ASSERT_FALSE(written.partial().empty());
             // No file can take a file's name by a rename.
             fs::remove(written.partial());
             fs::create_directory(written.partial());
             written.commit(weights);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(temp() / "kx.oriel");
        const fs::path pose = model("pose.onnx");
        write(temp() / "models" / "w.bin", "old weights");
        const fs::path entry = cacheFile(pose, cpu, 0).path / "pose.onnx";
        commitEntry(entry, "optimised with the old weights", weightsAsTheyAre("w.bin"));
        ASSERT_TRUE(cacheFile(pose, cpu, 0).useAsModel);
        // As the runner opens what the cache answered.
        const kx::ModelFile opened(entry);
        EXPECT_TRUE(kx::modelCacheEntryCurrent(opened, pose));

        write(temp() / "models" / "w.bin", "new weights");
        row.makeAgain(entry, weightsAsTheyAre("w.bin"));
        const kx::ModelCacheFile answer = cacheFile(pose, cpu, 0);
        EXPECT_FALSE(answer.useAsModel) << answer.path;
        EXPECT_EQ(answer.path, entry.parent_path());
        EXPECT_FALSE(kx::modelCacheEntryCurrent(opened, pose));
    }
}

// The entry that the cache answered with, replaced by another process before the runner
// opened it, is not taken for the one answered.
TEST_F(ModelCache, AnEntryReplacedAfterTheAnswerIsNotTakenForIt)
{
    const fs::path pose = model("pose.onnx");
    write(temp() / "models" / "w.bin", "old weights");
    const fs::path entry = cacheFile(pose, cpu, 0).path / "pose.onnx";
    commitEntry(entry, "optimised with the old weights", weightsAsTheyAre("w.bin"));
    const kx::ModelFile opened(entry);
    EXPECT_TRUE(kx::modelCacheEntryCurrent(opened, pose));
    // Another process makes it again from the same weights: its own entry is current, the
    // file opened before is not.
    commitEntry(entry, "optimised again", weightsAsTheyAre("w.bin"));
    EXPECT_FALSE(kx::modelCacheEntryCurrent(opened, pose));
    EXPECT_TRUE(kx::modelCacheEntryCurrent(kx::ModelFile(entry), pose));
}

// The cache is the user's own, where XDG's base-directory rules place it (only an
// absolute $XDG_CACHE_HOME counts), never the temporary folder all users share; every
// folder of it is made for the user alone.
TEST_F(ModelCache, TheCacheIsInTheUsersOwnCacheFolderForThemAlone)
{
    const fs::path pose = model("pose.onnx");
    const fs::path homeCache = temp() / "home" / ".cache";
    struct Row {
        const char* what;
        std::optional<std::string> xdg;
        fs::path base;
    };
    const Row rows[]{
        {"an absolute $XDG_CACHE_HOME", (temp() / "xdg").string(), temp() / "xdg"},
        {"no $XDG_CACHE_HOME", std::nullopt, homeCache},
        {"an empty $XDG_CACHE_HOME", "", homeCache},
        {"a relative $XDG_CACHE_HOME", "relative/cache", homeCache},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedEnv xdg{"XDG_CACHE_HOME", row.xdg};
        const fs::path folder = row.base / "kx.oriel" / "onnx.cache";
        EXPECT_EQ(kx::modelCacheFolder(), folder);

        const kx::ModelCacheFile answer = cacheFile(pose, cpu, 0);
        EXPECT_FALSE(answer.useAsModel);
        EXPECT_EQ(answer.path, folder / cacheKey(pose, cpu, 0, ""));
        for (const fs::path& made : {row.base, row.base / "kx.oriel", folder, answer.path})
            EXPECT_EQ(fs::symlink_status(made).permissions(), fs::perms::owner_all) << made;
        EXPECT_FALSE(fs::exists(temp() / "kx.oriel")) << "nothing in the temporary folder";
        EXPECT_FALSE(fs::exists("relative")) << "nothing beside the process";
        fs::remove_all(row.base);
    }
}

// Another user could have planted a link or a model in a folder not the user's alone: such
// a folder is left alone, the model used as it is, and the log says why.
TEST_F(ModelCache, AFolderOthersCouldChangeIsNotUsedAndTheLogSaysSo)
{
    const fs::path pose = model("pose.onnx");
    const fs::path victim = temp() / "victim";
    struct Row {
        const char* what;
        std::function<void()> plant;
        fs::path named;
        bool needsRoot = false;
    };
    const Row rows[]{
        {"a link at the cache's name", [&] { fs::create_directory_symlink(victim, temp() / "kx.oriel"); },
         temp() / "kx.oriel"},
        {"a cache folder open to others",
         [&] {
             makeCacheFolder();
             fs::permissions(cacheFolder(), fs::perms::owner_all | fs::perms::others_all);
         },
         cacheFolder()},
        {"another user's cache folder",
         [&] {
             makeCacheFolder();
             ASSERT_EQ(::lchown(cacheFolder().c_str(), 65534, 65534), 0);
         },
         cacheFolder(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && ::geteuid() != 0) {
            std::cout << "[ SKIPPED ROW ] " << row.what << ": only root can give a folder to another user\n";
            continue;
        }
        fs::remove_all(temp() / "kx.oriel");
        fs::create_directory(victim);
        row.plant();
        kx::test::LogLines log;
        const kx::ModelCacheFile answer = cacheFile(pose, cpu, 0);
        EXPECT_TRUE(answer.useAsModel);
        EXPECT_EQ(answer.path, pose);
        EXPECT_TRUE(fs::is_empty(victim)) << "nothing is made through the link";
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("The compiled-model cache is not used: " + row.named.string()), std::string::npos)
            << lines[0];
    }
}

TEST_F(ModelCache, AnyFailureUsesTheModelAsItIsAndWritesNothing)
{
    const fs::path pose = model("pose.onnx");
    struct Case {
        const char* what;
        const kx::InferenceProvider* provider;
        int device;
        std::function<void()> prepare;
        fs::path model;
    };
    const auto setCacheHome = [](std::optional<fs::path> folder) {
        return [folder] {
            if (folder)
                ::setenv("XDG_CACHE_HOME", folder->c_str(), 1);
            else
                ::unsetenv("XDG_CACHE_HOME");
        };
    };
    const Case cases[]{
        {"a negative device position", &cpu, -1, [] {}, pose},
        {"a device position past the last device", &twoGpus, 2, [] {}, pose},
        {"a provider without devices", &noDevices, 0, [] {}, pose},
        {"neither a cache folder nor a home folder", &cpu, 0,
         [&] {
             setCacheHome(std::nullopt)();
             ::unsetenv("HOME");
         },
         pose},
        {"a cache folder that is a file", &cpu, 0,
         [&] {
             write(temp() / "file", "x");
             setCacheHome(temp() / "file")();
         },
         pose},
        {"a cache folder that cannot be made", &cpu, 0,
         [&] {
             write(temp() / "file", "x");
             setCacheHome(temp() / "file" / "cache")();
         },
         pose},
        {"a folder of the cache that is a file", &cpu, 0,
         [&] {
             fs::create_directory(temp() / "blocked");
             write(temp() / "blocked" / "kx.oriel", "x");
             setCacheHome(temp() / "blocked")();
         },
         pose},
        {"an entry that is a folder", &tensor, 0,
         [&] {
             const kx::ModelCacheFile entry = cacheFile(pose, tensor, 0);
             ASSERT_FALSE(entry.useAsModel);
             fs::create_directory(entry.path / "pose.onnx");
         },
         pose},
        {"an entry that is a link", &twoGpus, 0,
         [&] {
             const kx::ModelCacheFile entry = cacheFile(pose, twoGpus, 0);
             ASSERT_FALSE(entry.useAsModel);
             fs::create_symlink(pose, entry.path / "pose.onnx");
         },
         pose},
    };
    for (const Case& c : cases) {
        ::setenv("XDG_CACHE_HOME", temp().path().c_str(), 1);
        ::setenv("HOME", (temp() / "home").c_str(), 1);
        c.prepare();
        const kx::ModelCacheFile answer = cacheFile(c.model, *c.provider, c.device);
        EXPECT_TRUE(answer.useAsModel) << c.what;
        EXPECT_EQ(answer.path, c.model) << c.what;
    }
    EXPECT_FALSE(fs::exists(cacheFolder() / cacheKey(pose, cpu, 0, "")));
    EXPECT_FALSE(fs::exists(temp() / "home")) << "no cache was made elsewhere";
}

} // namespace
