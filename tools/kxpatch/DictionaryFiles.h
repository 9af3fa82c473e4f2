// Writing a recorded dictionary to a JSON file, so a script's outputs can be read without
// the host's C++ interface; and any text the runner writes to a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kxpatch {

// A "dictionary NAME" message as it left an outlet: the host's JSON text of the dictionary
// registered under NAME at that moment, none when no dictionary was. The sender may free the
// dictionary right after sending it, so its text is kept rather than looked up later.
struct SentDictionary {
    std::string name;
    std::optional<std::string> json;
};

// Whether the file's extension is ".json" (any case).
bool isJsonFile(const std::filesystem::path& file);

// The text and a newline; std::runtime_error when the file cannot be written.
void saveText(const std::string& text, const std::filesystem::path& file);

} // namespace kxpatch
