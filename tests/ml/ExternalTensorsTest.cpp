// The tensors a model keeps in external data, found in its bytes: every place a model can
// keep one, which of them the runtime takes from memory, and bytes that are no model.
#include "ml/ExternalTensors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Found = std::vector<std::tuple<std::string, std::string, bool>>;

std::string modelBytes(const std::string& name)
{
    std::ifstream file(std::filesystem::path(KX_TEST_MODELS) / (name + ".onnx"), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::span<const std::byte> bytesOf(const std::string& text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

Found found(const std::string& bytes)
{
    Found result;
    for (const kx::ExternalTensor& tensor : kx::externalTensors(bytesOf(bytes)))
        result.emplace_back(tensor.name, tensor.location, tensor.fromMemory);
    return result;
}

// Protobuf's wire format, to write what no exporter writes.
std::string varint(std::uint64_t value)
{
    std::string bytes;
    do {
        const auto low = static_cast<char>(value & 0x7Fu);
        value >>= 7;
        bytes.push_back(static_cast<char>(value != 0 ? (low | 0x80) : low));
    } while (value != 0);
    return bytes;
}
std::string key(int number, int type)
{
    return varint(static_cast<std::uint64_t>(number) << 3 | static_cast<std::uint64_t>(type));
}
std::string message(int number, const std::string& content)
{
    return key(number, 2) + varint(content.size()) + content;
}
std::string number(int field, std::uint64_t value)
{
    return key(field, 0) + varint(value);
}

// A TensorProto named `name` whose data lies at `location`, and the graph and model that
// hold it as an initializer.
std::string externalTensor(const std::string& name, const std::string& location)
{
    return message(8, name) + message(13, message(1, "location") + message(2, location)) + number(14, 1);
}
std::string modelWithInitializer(const std::string& tensor)
{
    return message(7, message(5, tensor));
}

TEST(ExternalTensors, AreFoundWhereverAModelKeepsThem)
{
    EXPECT_EQ(found(modelBytes("external_data")),
              (Found{{"pattern", "external_data.onnx.data", true}, {"three", "external_data.onnx.data", true}}));
    // In the order of the model's bytes: the main graph's nodes (the If's branches, sorted
    // by name, then the Constant), its initializers, its sparse initializers.
    const std::string data = "nested_weights.onnx.data";
    EXPECT_EQ(found(modelBytes("nested_weights")), (Found{{"else_weights", data, false},
                                                          {"branch_weights", data, false},
                                                          {"factor", data, true},
                                                          {"lowest", "./" + data, true},
                                                          {"sparse_bias", data, false},
                                                          {"sparse_bias_indices", "./" + data, false}}));
    EXPECT_EQ(found(modelBytes("add_and_double")), Found{});
}

TEST(ExternalTensors, AreTheOnesTheRuntimeParserWouldSee)
{
    const std::string tensor = externalTensor("w", "w.bin");
    struct Row {
        const char* what;
        std::string bytes;
        Found expected;
    };
    const Row rows[]{
        {"one initializer", modelWithInitializer(tensor), {{"w", "w.bin", true}}},
        {"data kept inside the model", modelWithInitializer(message(8, "w") + number(14, 0)), {}},
        {"external without a location", modelWithInitializer(message(8, "w") + number(14, 1)), {}},
        {"a location that is no external data", modelWithInitializer(externalTensor("w", "w.bin") + number(14, 0)),
         {}},
        // A value its enumeration does not have leaves the field as it was.
        {"an unknown data location after EXTERNAL", modelWithInitializer(tensor + number(14, 7)),
         {{"w", "w.bin", true}}},
        {"the last location and name", modelWithInitializer(tensor + externalTensor("v", "v.bin")),
         {{"v", "v.bin", true}}},
        {"a graph field of another wire type, then a graph",
         number(7, 5) + key(7, 5) + "abcd" + key(7, 1) + "abcdefgh" + modelWithInitializer(tensor),
         {{"w", "w.bin", true}}},
        {"an unknown group passed over", key(9, 3) + number(1, 5) + key(2, 3) + key(2, 4) + key(9, 4) +
                                             modelWithInitializer(tensor),
         {{"w", "w.bin", true}}},
        {"a Constant of a domain of its own",
         message(7, message(1, message(4, "Constant") + message(7, "custom") +
                                   message(5, message(1, "value") + message(5, tensor)))),
         {{"w", "w.bin", false}}},
        {"a Constant's other attribute",
         message(7, message(1, message(4, "Constant") + message(5, message(1, "values") + message(5, tensor)))),
         {{"w", "w.bin", false}}},
        {"a function's Constant", message(25, message(7, message(4, "Constant") +
                                                             message(5, message(1, "value") + message(5, tensor)))),
         {{"w", "w.bin", false}}},
        {"an attribute's tensors and sparse tensors",
         message(7, message(1, message(5, message(10, tensor) + message(23, message(2, tensor))))),
         {{"w", "w.bin", false}, {"w", "w.bin", false}}},
        {"an attribute's graphs", message(7, message(1, message(5, message(11, message(5, tensor))))),
         {{"w", "w.bin", false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(found(row.bytes), row.expected);
    }
}

// Whatever the bytes, the scan ends, stays within them and answers what it found before the
// first fault.
TEST(ExternalTensors, BytesThatAreNoModelAnswerWhatCameBeforeTheirFault)
{
    const std::string tensor = externalTensor("w", "w.bin");
    const std::string first = message(7, message(5, tensor));
    struct Row {
        const char* what;
        std::string bytes;
        Found expected;
    };
    const Row rows[]{
        {"empty", "", {}},
        {"a length past the end", first + key(7, 2) + varint(1000) + "x", {{"w", "w.bin", true}}},
        {"a varint of eleven bytes", first + key(3, 0) + std::string(10, '\xFF') + "\x01", {{"w", "w.bin", true}}},
        {"field number 0", first + key(0, 0) + "\x01" + first, {{"w", "w.bin", true}}},
        {"an end of a group never started", first + key(3, 4) + first, {{"w", "w.bin", true}}},
        {"a group never ended", first + key(3, 3) + number(1, 1), {{"w", "w.bin", true}}},
        {"a group ended by another", first + key(3, 3) + key(4, 4) + first, {{"w", "w.bin", true}}},
        {"wire type 7", first + key(3, 7) + first, {{"w", "w.bin", true}}},
        {"a fixed field cut short", first + key(3, 1) + "abc", {{"w", "w.bin", true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(found(row.bytes), row.expected);
    }

    // Every prefix of a real model: a tensor cut short is not answered.
    const std::string whole = modelBytes("nested_weights");
    const Found all = found(whole);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const Found part = found(whole.substr(0, size));
        ASSERT_LE(part.size(), all.size()) << size;
        for (std::size_t i = 0; i < part.size(); ++i) {
            EXPECT_EQ(std::get<0>(part[i]), std::get<0>(all[i])) << size;
            EXPECT_EQ(std::get<1>(part[i]), std::get<1>(all[i])) << size;
        }
    }
}

// Subgraphs nested past the parser's limit, in an attribute's graph or in groups: the scan
// stops there, without exhausting the stack.
TEST(ExternalTensors, NestingPastTheParsersLimitIsRefused)
{
    const auto nested = [](int depth) {
        std::string graph = message(5, externalTensor("deep", "deep.bin"));
        for (int level = 0; level < depth; ++level)
            graph = message(1, message(5, message(6, graph))); // a node's attribute's graph
        return message(7, graph);
    };
    EXPECT_EQ(found(nested(30)), (Found{{"deep", "deep.bin", false}}));
    EXPECT_EQ(found(nested(1000)), Found{});

    std::string groups;
    for (int level = 0; level < 100000; ++level)
        groups += key(3, 3);
    EXPECT_EQ(found(groups), Found{});
}

} // namespace
