// Writing a recorded matrix to a file a person can open.
#pragma once

#include "platform/max/Events.h"

#include <filesystem>

namespace kxpatch {

// char or long with 1, 3 or 4 planes: PNG (long as 16-bit); float32 with 3 or 4 planes: an
// ASCII PLY point cloud; anything else: an OpenCV YAML file. Throws std::runtime_error.
void saveMatrix(const kxhost::MatrixSnapshot& matrix, const std::filesystem::path& file);

} // namespace kxpatch
