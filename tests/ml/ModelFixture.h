// The test models (made by make_models.py at build time) and a folder of the test's own as
// the user's cache folder, where the compiled-model cache goes, and as the temporary folder.
#pragma once

#include "ml/ModelCache.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kx::test {

inline std::filesystem::path testModel(const std::string& name)
{
    return std::filesystem::path(KX_TEST_MODELS) / (name + ".onnx");
}

class ModelFixture : public testing::Test {
protected:
    std::filesystem::path cacheFolder() const { return temp_ / "kx.oriel" / "onnx.cache"; }
    const TempFolder& temp() const { return temp_; }

private:
    TempFolder temp_;
    ScopedEnv cacheHome_{"XDG_CACHE_HOME", temp_.path().string()};
    ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
};

} // namespace kx::test
