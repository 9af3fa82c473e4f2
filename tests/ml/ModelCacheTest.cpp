// The compiled-model cache: its key, its folder in the temporary folder, when an entry is
// found, and every failure falling back to the model itself.
#include "ml/ModelCache.h"
#include "tests/support/Sha1.h"
#include "tests/support/TempFolder.h"
#include "utility/Base64.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const kx::InferenceProvider cpu{"cpu", "CPU only", 0, true, {{"Test CPU", "", -2}}};
const kx::InferenceProvider tensor{"tensor", "NVIDIA GPU", 0, true, {{"NVIDIA RTX", "31.0.15.3623", 0}}};
const kx::InferenceProvider tensorFp16{"tensor_fp16", "NVIDIA GPU + fp16", 0, true, {{"NVIDIA RTX", "31.0.15.3623", 0}}};
const kx::InferenceProvider newDriver{"tensor", "NVIDIA GPU", 0, true, {{"NVIDIA RTX", "31.0.15.5222", 0}}};
const kx::InferenceProvider twoGpus{"directml", "default; Windows GPU", 0, true,
                                    {{"NVIDIA RTX", "31.0.15.3623", 0}, {"Intel Arc", "31.0.101.4", 2}}};
const kx::InferenceProvider noDevices{"directml", "default; Windows GPU", 0, true, {}};

// A temporary folder of its own as the system's, and a build identity of the test's.
class ModelCache : public testing::Test {
protected:
    ModelCache() : tmpdir_("TMPDIR", temp_.path().string()) { kx::buildIdentity = {0x01, 0x02, 0xFE}; }
    ~ModelCache() override { kx::buildIdentity.clear(); }

    fs::path cacheFolder() const { return temp_ / "kx.oriel" / "onnx.cache"; }
    const kx::test::TempFolder& temp() const { return temp_; }

    static void write(const fs::path& file, std::string_view bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }

private:
    kx::test::TempFolder temp_;
    kx::test::ScopedEnv tmpdir_;
};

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
    struct Case {
        fs::path model;
        const kx::InferenceProvider* provider;
        int device;
        std::string_view options;
        std::string parts;
    };
    const Case cases[]{
        {"/models/pose.onnx", &cpu, 0, "", "/models/pose.onnxcpuTest CPU"},
        {"/models/pose.onnx", &tensor, 0, "", "/models/pose.onnxtensorNVIDIA RTX31.0.15.3623"},
        {"/models/pose.onnx", &twoGpus, 1, "", "/models/pose.onnxdirectmlIntel Arc31.0.101.4"},
        {"/modèles/pose.onnx", &cpu, 0, "fp16", "/modèles/pose.onnxcpuTest CPUfp16"},
    };
    for (const Case& c : cases) {
        const std::string key = kx::modelCacheKey(c.model, *c.provider, c.device, c.options);
        EXPECT_EQ(key, expectedKey(identity, c.parts)) << c.parts;
        EXPECT_EQ(key.size(), 27u) << key;
        EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << key;
    }
}

TEST_F(ModelCache, EveryPartOfTheKeyGivesItsOwnEntry)
{
    const fs::path model = "/models/pose.onnx";
    std::set<std::string> keys{
        kx::modelCacheKey(model, cpu, 0, ""),
        kx::modelCacheKey(model, tensor, 0, ""),
        kx::modelCacheKey(model, tensorFp16, 0, ""), // the same device, half precision
        kx::modelCacheKey(model, newDriver, 0, ""),  // a new graphics driver
        kx::modelCacheKey(model, twoGpus, 0, ""),
        kx::modelCacheKey(model, twoGpus, 1, ""),
        kx::modelCacheKey("/models/other/pose.onnx", cpu, 0, ""),
        kx::modelCacheKey(model, cpu, 0, "options"),
    };
    kx::buildIdentity = {0x01, 0x02, 0xFF}; // another build
    keys.insert(kx::modelCacheKey(model, cpu, 0, ""));
    EXPECT_EQ(keys.size(), 9u);
    kx::buildIdentity = {0x01, 0x02, 0xFE};
    EXPECT_EQ(kx::modelCacheKey(model, cpu, 0, ""), *keys.find(kx::modelCacheKey(model, cpu, 0, "")));
}

TEST_F(ModelCache, AnEntryIsFoundOnceTheRuntimeHasWrittenIt)
{
    const fs::path model = "/models/pose.onnx";
    const fs::path folder = cacheFolder() / kx::modelCacheKey(model, cpu, 0, "");

    kx::ModelCacheFile answer = kx::modelCacheFile(model, cpu, 0, "");
    EXPECT_FALSE(answer.useAsModel);
    EXPECT_EQ(answer.path, folder);
    EXPECT_TRUE(fs::is_directory(folder));

    write(folder / "pose.onnx", ""); // an empty file is no entry, and is written again
    answer = kx::modelCacheFile(model, cpu, 0, "");
    EXPECT_FALSE(answer.useAsModel);
    EXPECT_EQ(answer.path, folder);

    write(folder / "pose.onnx", "optimised");
    answer = kx::modelCacheFile(model, cpu, 0, "");
    EXPECT_TRUE(answer.useAsModel);
    EXPECT_EQ(answer.path, folder / "pose.onnx");

    // TensorRT's folder for the same model is another one.
    answer = kx::modelCacheFile(model, tensor, 0, "");
    EXPECT_FALSE(answer.useAsModel);
    EXPECT_NE(answer.path, folder);
    EXPECT_EQ(answer.path.parent_path(), cacheFolder());
}

TEST_F(ModelCache, AnyFailureUsesTheModelAsItIsAndWritesNothing)
{
    const fs::path model = "/models/pose.onnx";
    struct Case {
        const char* what;
        const kx::InferenceProvider* provider;
        int device;
        std::function<void()> prepare;
    };
    const auto setTmpdir = [](fs::path folder) {
        return [folder] { ::setenv("TMPDIR", folder.c_str(), 1); };
    };
    const Case cases[]{
        {"a negative device position", &cpu, -1, [] {}},
        {"a device position past the last device", &twoGpus, 2, [] {}},
        {"a provider without devices", &noDevices, 0, [] {}},
        {"a temporary folder that does not exist", &cpu, 0, setTmpdir(temp() / "missing")},
        {"a temporary folder that is a file", &cpu, 0,
         [&] {
             write(temp() / "file", "x");
             setTmpdir(temp() / "file")();
         }},
        {"a cache folder that cannot be made", &cpu, 0,
         [&] {
             fs::create_directory(temp() / "blocked");
             write(temp() / "blocked" / "kx.oriel", "x");
             setTmpdir(temp() / "blocked")();
         }},
        {"an entry that is a folder", &tensor, 0,
         [&] {
             fs::create_directories(cacheFolder() / kx::modelCacheKey(model, tensor, 0, "") / "pose.onnx");
         }},
    };
    for (const Case& c : cases) {
        ::setenv("TMPDIR", temp().path().c_str(), 1);
        c.prepare();
        const kx::ModelCacheFile answer = kx::modelCacheFile(model, *c.provider, c.device, "");
        EXPECT_TRUE(answer.useAsModel) << c.what;
        EXPECT_EQ(answer.path, model) << c.what;
    }
    EXPECT_FALSE(fs::exists(cacheFolder() / kx::modelCacheKey(model, cpu, 0, "")));
}

} // namespace
