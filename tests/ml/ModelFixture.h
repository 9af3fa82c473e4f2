// The test models (made by make_models.py at build time) and a temporary folder of the
// test's own, where the compiled-model cache goes.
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
    ModelFixture() : tmpdir_("TMPDIR", temp_.path().string()) {}

    std::filesystem::path cacheFolder() const { return temp_ / "kx.oriel" / "onnx.cache"; }

private:
    TempFolder temp_;
    ScopedEnv tmpdir_;
};

} // namespace kx::test
