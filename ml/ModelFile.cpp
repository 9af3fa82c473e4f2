#include "ml/ModelFile.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

namespace kx {

void checkModelFile(const std::filesystem::path& model, std::string_view attribute)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(model, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw std::runtime_error(fmt::format("{} names no regular file: {}", attribute, model.string()));
}

} // namespace kx
