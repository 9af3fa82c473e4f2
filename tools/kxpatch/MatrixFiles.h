// Writing a recorded matrix to a file a person can open, in the format its name asks for.
#pragma once

#include "platform/max/Events.h"

#include <filesystem>

namespace kxpatch {

enum class SaveAs {
    named,           // the format of the file's extension
    depthMillimetres // a one-plane float depth image of millimetres, as a 16-bit PNG
};

// By the extension (any case): ".png" takes char or long matrices of 1, 3 or 4 planes (long
// saturated to 16 bits; three planes read as red, green, blue, four as alpha, red, green,
// blue); ".ply" float32 or float64 matrices of 3 or 4 planes, as an ASCII point cloud of the
// cells whose first three planes are finite and not all zero; ".yml" and ".yaml" any matrix,
// in OpenCV's YAML form under the name "matrix". PNG and PLY take matrices of one or two
// dimensions. With SaveAs::depthMillimetres the file is a ".png" and the matrix one plane of
// float32 or float64: each value rounded, NaN and negative values as 0, values above 65535
// as 65535. A matrix the format cannot hold, another extension or a failed write throws
// std::runtime_error saying which.
void saveMatrix(const kxhost::MatrixSnapshot& matrix, const std::filesystem::path& file, SaveAs as = SaveAs::named);

} // namespace kxpatch
