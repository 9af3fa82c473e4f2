/*
 * Walks a parsed JSON configuration, keeping a path for error messages. A ConfigNode points at a
 * value inside a json document, so that document must outlive it, and carries the source name and
 * a dotted key path. find, members and elements give child nodes with longer paths. The typed
 * getters check type and range and throw std::invalid_argument naming the source, key, value and
 * rule. parseConfig and parseConfigFile turn text or a file into json and report syntax errors by
 * line and column.
 */
#include "ConfigNode.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace daisim {
namespace {

// At most this many characters of a value are repeated in a message.
constexpr std::size_t longestValue = 40;

std::string prefix(const std::string& source)
{
    return "Simulator configuration " + source + ": ";
}

// A value as the configuration wrote it, shortened; objects and lists are not repeated.
std::string shown(const nlohmann::json& value)
{
    if (value.is_structured())
        return "";
    std::string text = value.dump();
    // dump keeps the quotes of a string. A 50-character value keeps its first 40 characters,
    // followed by "...".
    if (text.size() > longestValue)
        text = text.substr(0, longestValue) + "...";
    return " " + text;
}

std::string bound(double value)
{
    std::ostringstream out;
    // Fifteen significant digits, so a bound such as 123456789 prints in full rather than as
    // 1.23457e+08.
    out.precision(15);
    out << value;
    return out.str();
}

std::string typeRule(const char* what)
{
    return std::string("must be ") + what;
}

} // namespace

// The root's key is empty, and refuse then names "the whole file".
ConfigNode::ConfigNode(const nlohmann::json& value, std::string source) : ConfigNode(value, std::move(source), "") {}

ConfigNode::ConfigNode(const nlohmann::json& value, std::string source, std::string key)
    : value_(&value), source_(std::move(source)), key_(std::move(key))
{
}

void ConfigNode::refuse(const std::string& rule) const
{
    // Gives messages such as: Simulator configuration cfg.json: camera.fps 120: must be a number
    // between 1 and 60.
    throw std::invalid_argument(prefix(source_) + (key_.empty() ? std::string("the whole file") : key_) +
                                shown(*value_) + ": " + rule);
}

void ConfigNode::refuseMember(const std::string& member, const nlohmann::json& value, const std::string& rule) const
{
    throw std::invalid_argument(prefix(source_) + (key_.empty() ? member : key_ + "." + member) + shown(value) + ": " +
                                rule);
}

void ConfigNode::refuseKey(const std::string& key, const std::string& rule) const
{
    throw std::invalid_argument(prefix(source_) + key + ": " + rule);
}

// Checks that the node is an object and that every key is one of `known`. nlohmann objects iterate
// in sorted key order, so the first unknown key alphabetically is reported, along with the known
// keys in the order given.
void ConfigNode::requireObject(std::initializer_list<std::string_view> known) const
{
    if (!value_->is_object())
        refuse(typeRule("an object"));
    for (const auto& [name, value] : value_->items()) {
        if (std::find(known.begin(), known.end(), name) != known.end())
            continue;
        std::string list;
        for (const auto& k : known)
            list += (list.empty() ? "" : ", ") + std::string(k);
        refuseKey(key_.empty() ? name : key_ + "." + name, "unknown key (known keys: " + list + ")");
    }
}

// A node that is not an object throws; a missing name gives nullopt.
std::optional<ConfigNode> ConfigNode::find(std::string_view name) const
{
    if (!value_->is_object())
        refuse(typeRule("an object"));
    const auto found = value_->find(name);
    if (found == value_->end())
        return std::nullopt;
    return ConfigNode(*found, source_, key_.empty() ? std::string(name) : key_ + "." + std::string(name));
}

std::vector<std::pair<std::string, ConfigNode>> ConfigNode::members() const
{
    if (!value_->is_object())
        refuse(typeRule("an object"));
    std::vector<std::pair<std::string, ConfigNode>> all;
    for (const auto& [name, value] : value_->items())
        all.emplace_back(name, ConfigNode(value, source_, key_.empty() ? name : key_ + "." + name));
    return all;
}

std::vector<ConfigNode> ConfigNode::elements() const
{
    if (!value_->is_array())
        refuse(typeRule("a list"));
    std::vector<ConfigNode> all;
    for (std::size_t i = 0; i < value_->size(); ++i)
        all.push_back(ConfigNode((*value_)[i], source_, key_ + "[" + std::to_string(i) + "]"));
    return all;
}

bool ConfigNode::boolean() const
{
    if (!value_->is_boolean())
        refuse(typeRule("true or false"));
    return value_->get<bool>();
}

std::string ConfigNode::text() const
{
    if (!value_->is_string())
        refuse(typeRule("text"));
    return value_->get<std::string>();
}

// Both bounds are inclusive. NaN and infinity fail even when no bound would exclude them.
double ConfigNode::number(double min, double max) const
{
    const std::string rule = "must be a number between " + bound(min) + " and " + bound(max);
    if (!value_->is_number())
        refuse(rule);
    const double value = value_->get<double>();
    if (!std::isfinite(value) || value < min || value > max)
        refuse(rule);
    return value;
}

std::int64_t ConfigNode::integer(std::int64_t min, std::int64_t max) const
{
    const std::string rule = "must be a whole number between " + std::to_string(min) + " and " + std::to_string(max);
    if (!value_->is_number())
        refuse(rule);
    // Every JSON number is checked as a double first: within bounds below 2^53 the
    // conversion after it is exact.
    const double value = value_->get<double>();
    // 3.0 passes as 3, while 2.5 fails, as does any value beyond either bound.
    if (!std::isfinite(value) || value < static_cast<double>(min) || value > static_cast<double>(max) ||
        std::trunc(value) != value)
        refuse(rule);
    return static_cast<std::int64_t>(value);
}

nlohmann::json parseConfig(const std::string& text, const std::string& source)
{
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The character the parser stopped at, as a line and a column of the text.
        const std::size_t at = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        std::size_t line = 1;
        std::size_t column = 1;
        for (std::size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw std::invalid_argument(prefix(source) + "line " + std::to_string(line) + ", column " +
                                    std::to_string(column) + ": not valid JSON");
    } catch (const nlohmann::json::out_of_range&) {
        // The parser's one range error: a number beyond a double (1e999), found without a place.
        throw std::invalid_argument(prefix(source) + "holds a number too large to read");
    }
}

nlohmann::json parseConfigFile(const std::filesystem::path& file)
{
    // A folder opens as a stream that reads nothing, which would pass for an empty file.
    std::error_code ignored;
    // The error_code overload keeps this check from throwing; when the check fails, opening the
    // file below reports the problem.
    if (std::filesystem::is_directory(file, ignored))
        throw std::runtime_error(prefix(file.string()) + "is a folder, not a file");
    // Opened in binary so the bytes, and therefore the line and column counting, match the file
    // exactly.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(prefix(file.string()) + "cannot be read");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file's path becomes the source named in every later message.
    return parseConfig(text, file.string());
}

} // namespace daisim
