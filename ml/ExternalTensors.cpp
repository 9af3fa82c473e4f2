#include "ml/ExternalTensors.h"

#include <cstdint>
#include <string_view>

namespace kx {
namespace {

// Bytes that are no protobuf message, or nested deeper than the runtime's parser goes.
struct Malformed {};

// The runtime's parser refuses messages nested deeper than this.
constexpr int maxDepth = 100;

enum WireType : std::uint32_t {
    varintType = 0,
    fixed64Type = 1,
    delimitedType = 2,
    groupType = 3,
    groupEndType = 4,
    fixed32Type = 5,
};

// The fields of one message, one after the other, every length checked against the bytes.
class Fields {
public:
    Fields(std::span<const std::byte> bytes, int depth)
        : at_(bytes.data()), end_(bytes.data() + bytes.size()), depth_(depth)
    {
        if (depth_ > maxDepth)
            throw Malformed{};
    }

    // Moves to the next field; false at the end of the message.
    bool next()
    {
        if (at_ == end_)
            return false;
        const std::uint64_t key = readVarint();
        number_ = key >> 3;
        type_ = static_cast<std::uint32_t>(key & 7u);
        if (number_ == 0 || number_ > maxFieldNumber)
            throw Malformed{};
        return true;
    }
    std::uint64_t number() const noexcept { return number_; }
    bool is(std::uint64_t number, WireType type) const noexcept { return number_ == number && type_ == type; }

    // The field's value, for a field of its type.
    std::uint64_t varint() { return readVarint(); }
    std::span<const std::byte> delimited()
    {
        const std::uint64_t length = readVarint();
        if (length > static_cast<std::uint64_t>(end_ - at_))
            throw Malformed{};
        const std::span<const std::byte> value(at_, static_cast<std::size_t>(length));
        at_ += length;
        return value;
    }
    std::string_view text()
    {
        const std::span<const std::byte> value = delimited();
        return {reinterpret_cast<const char*>(value.data()), value.size()};
    }
    // A message inside this one.
    Fields message() { return Fields(delimited(), depth_ + 1); }

    // Passes over the field's value, whatever its type, as the runtime's parser passes over a
    // field it does not know (or one whose wire type is not its own).
    void skip()
    {
        switch (type_) {
        case varintType:
            readVarint();
            return;
        case fixed64Type:
            advance(8);
            return;
        case delimitedType:
            delimited();
            return;
        case fixed32Type:
            advance(4);
            return;
        case groupType: {
            // Fields up to the group's end, which carries the group's number.
            const std::uint64_t group = number_;
            Fields inner(std::span<const std::byte>(at_, end_), depth_ + 1);
            while (true) {
                if (!inner.next())
                    throw Malformed{};
                if (inner.type_ == groupEndType) {
                    if (inner.number_ != group)
                        throw Malformed{};
                    break;
                }
                inner.skip();
            }
            at_ = inner.at_;
            return;
        }
        default: // an end of a group that never started, or no wire type at all
            throw Malformed{};
        }
    }

private:
    static constexpr std::uint64_t maxFieldNumber = (1u << 29) - 1;

    const std::byte* at_;
    const std::byte* end_;
    int depth_;
    std::uint64_t number_ = 0;
    std::uint32_t type_ = 0;

    std::uint64_t readVarint()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ == end_)
                throw Malformed{};
            const auto byte = std::to_integer<std::uint8_t>(*at_++);
            value |= static_cast<std::uint64_t>(byte & 0x7Fu) << shift;
            if ((byte & 0x80u) == 0)
                return value;
        }
        throw Malformed{};
    }
    void advance(std::size_t count)
    {
        if (count > static_cast<std::size_t>(end_ - at_))
            throw Malformed{};
        at_ += count;
    }
};

// Field numbers of onnx.proto.
namespace model {
constexpr int graph = 7, functions = 25;
}
namespace graph {
constexpr int node = 1, initializer = 5, sparseInitializer = 15;
}
namespace function {
constexpr int node = 7;
}
namespace node {
constexpr int opType = 4, attribute = 5, domain = 7;
}
namespace attribute {
constexpr int name = 1, t = 5, g = 6, tensors = 10, graphs = 11, sparseTensor = 22, sparseTensors = 23;
}
namespace sparse {
constexpr int values = 1, indices = 2;
}
namespace tensor {
constexpr int name = 8, externalData = 13, dataLocation = 14;
constexpr std::uint64_t defaultLocation = 0, externalLocation = 1;
}
namespace entry {
constexpr int key = 1, value = 2;
}

class Scan {
public:
    std::vector<ExternalTensor> found;

    void model(Fields fields)
    {
        while (fields.next()) {
            if (fields.is(model::graph, delimitedType))
                graph(fields.message(), true);
            else if (fields.is(model::functions, delimitedType))
                function(fields.message());
            else
                fields.skip();
        }
    }

private:
    void graph(Fields fields, bool main)
    {
        while (fields.next()) {
            if (fields.is(graph::node, delimitedType))
                node(fields.message(), main);
            else if (fields.is(graph::initializer, delimitedType))
                tensor(fields.message(), main);
            else if (fields.is(graph::sparseInitializer, delimitedType))
                sparseTensor(fields.message());
            else
                fields.skip();
        }
    }

    void function(Fields fields)
    {
        while (fields.next()) {
            if (fields.is(function::node, delimitedType))
                node(fields.message(), false);
            else
                fields.skip();
        }
    }

    void node(Fields fields, bool main)
    {
        // The runtime makes the main graph's Constant nodes initializers, which it then takes
        // from memory; whether this node is one is known only once all of it is read.
        std::string_view opType;
        std::string_view domain;
        std::vector<std::size_t> values; // positions in `found` of "value" attributes' tensors
        while (fields.next()) {
            if (fields.is(node::opType, delimitedType))
                opType = fields.text();
            else if (fields.is(node::domain, delimitedType))
                domain = fields.text();
            else if (fields.is(node::attribute, delimitedType))
                attribute(fields.message(), values);
            else
                fields.skip();
        }
        if (main && opType == "Constant" && domain.empty())
            for (const std::size_t position : values)
                found[position].fromMemory = true;
    }

    void attribute(Fields fields, std::vector<std::size_t>& values)
    {
        std::string_view name;
        std::vector<std::size_t> single; // the tensors of field t
        while (fields.next()) {
            if (fields.is(attribute::name, delimitedType)) {
                name = fields.text();
            } else if (fields.is(attribute::t, delimitedType) || fields.is(attribute::tensors, delimitedType)) {
                const bool isSingle = fields.number() == attribute::t;
                const std::size_t before = found.size();
                tensor(fields.message(), false);
                if (isSingle && found.size() > before)
                    single.push_back(before);
            } else if (fields.is(attribute::g, delimitedType) || fields.is(attribute::graphs, delimitedType)) {
                graph(fields.message(), false);
            } else if (fields.is(attribute::sparseTensor, delimitedType) ||
                       fields.is(attribute::sparseTensors, delimitedType)) {
                sparseTensor(fields.message());
            } else {
                fields.skip();
            }
        }
        if (name == "value")
            values.insert(values.end(), single.begin(), single.end());
    }

    void sparseTensor(Fields fields)
    {
        while (fields.next()) {
            if (fields.is(sparse::values, delimitedType) || fields.is(sparse::indices, delimitedType))
                tensor(fields.message(), false);
            else
                fields.skip();
        }
    }

    void tensor(Fields fields, bool fromMemory)
    {
        ExternalTensor tensor{{}, {}, fromMemory};
        bool hasLocation = false;
        std::uint64_t dataLocation = tensor::defaultLocation;
        while (fields.next()) {
            if (fields.is(tensor::name, delimitedType)) {
                tensor.name = fields.text();
            } else if (fields.is(tensor::externalData, delimitedType)) {
                std::string_view key;
                std::string_view value;
                for (Fields entry = fields.message(); entry.next();) {
                    if (entry.is(entry::key, delimitedType))
                        key = entry.text();
                    else if (entry.is(entry::value, delimitedType))
                        value = entry.text();
                    else
                        entry.skip();
                }
                if (key == "location") {
                    tensor.location = value;
                    hasLocation = true;
                }
            } else if (fields.is(tensor::dataLocation, varintType)) {
                // A value the enumeration does not have leaves the field as it was.
                const std::uint64_t value = fields.varint();
                if (value == tensor::defaultLocation || value == tensor::externalLocation)
                    dataLocation = value;
            } else {
                fields.skip();
            }
        }
        if (dataLocation == tensor::externalLocation && hasLocation)
            found.push_back(std::move(tensor));
    }
};

} // namespace

std::vector<ExternalTensor> externalTensors(std::span<const std::byte> model)
{
    Scan scan;
    try {
        scan.model(Fields(model, 0));
    } catch (const Malformed&) {
        // The runtime refuses these bytes itself, in its own words.
    }
    return std::move(scan.found);
}

} // namespace kx
