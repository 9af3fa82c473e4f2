// One value of the simulator's JSON configuration, with the file it came from and its key
// path, so that every refusal says where and why:
//   "Simulator configuration FILE: KEY VALUE: RULE".
// Numbers are checked as doubles, within their range, before anything converts them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace daisim {

class ConfigNode {
public:
    // The whole configuration from `source` (a file's path).
    ConfigNode(const nlohmann::json& value, std::string source);
    // A part of one given on its own, reported under the key it has in the whole.
    ConfigNode(const nlohmann::json& value, std::string source, std::string key);

    const nlohmann::json& json() const { return *value_; }
    // "devices[0].faults.skew.color"; empty for the whole configuration.
    const std::string& key() const { return key_; }

    // An object whose keys are all among `known`; a misspelt key is refused.
    void requireObject(std::initializer_list<std::string_view> known) const;
    std::optional<ConfigNode> find(std::string_view name) const;
    // An object's members, with their names.
    std::vector<std::pair<std::string, ConfigNode>> members() const;
    // A list's elements.
    std::vector<ConfigNode> elements() const;

    bool boolean() const;
    std::string text() const;
    // A number within [min, max].
    double number(double min, double max) const;
    // A whole number within [min, max]; both bounds within 2^53, where doubles are exact.
    std::int64_t integer(std::int64_t min, std::int64_t max) const;

    // Throws std::invalid_argument with the key, its value and `rule`.
    [[noreturn]] void refuse(const std::string& rule) const;
    // The same for a value found under this one, at `member` ("frames[0].stream"), once read.
    [[noreturn]] void refuseMember(const std::string& member, const nlohmann::json& value, const std::string& rule) const;

private:
    [[noreturn]] void refuseKey(const std::string& key, const std::string& rule) const;

    const nlohmann::json* value_;
    std::string source_;
    std::string key_;
};

// The text of a configuration as JSON; a syntax error is refused with the line and column
// where it stands, in the same form.
nlohmann::json parseConfig(const std::string& text, const std::string& source);
// A file's text parsed so; a folder, or a file that cannot be read, is refused in the same
// form.
nlohmann::json parseConfigFile(const std::filesystem::path& file);

} // namespace daisim
