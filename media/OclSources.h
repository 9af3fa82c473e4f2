// The module's embedded files (the OpenCL kernel sources under "opencl/") and the two
// kernel texts the image processor compiles.
#pragma once

#include "utility/ResourceFilesystem.h"

#include <string_view>

namespace kx::media {

// The one table of the module's embedded files: the root, the folder "opencl" and its
// kernel sources. Built on first use.
const utility::ResourceFilesystem& moduleResources();

// The bytes of an embedded file. A path that is missing, names a folder or holds no bytes
// raises std::system_error (no such file or directory) with the path as its text.
std::string_view embeddedFile(std::string_view path);

// Read once at load; a missing source stops the module from loading.
extern const std::string_view ocl_source_image_gamma;
extern const std::string_view ocl_source_lut_pointcloud;

} // namespace kx::media
