// The check a model path passes before the runtime opens it.
#pragma once

#include <filesystem>
#include <string_view>

namespace kx {

// Refuses a model path that names something other than a regular file (after links): the
// runtime would block on a named pipe or a device, holding the box, and fail on a folder.
// Throws std::runtime_error "<attribute> names no regular file: <path>". A path that names
// nothing is left to the runtime, whose refusal names it.
void checkModelFile(const std::filesystem::path& model, std::string_view attribute);

} // namespace kx
