// The tensors of a model that keep their data in files beside it, found in the model's bytes
// (ONNX's protobuf messages, read by their wire format) without parsing the model whole.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kx {

struct ExternalTensor {
    std::string name;     // the tensor's name
    std::string location; // its external data's "location": a file name, relative to the model's folder
    // The runtime takes its data from files handed to it in memory: an initializer of the
    // main graph, or the value of a Constant node there. The data of any other tensor (of a
    // subgraph or a function, a sparse tensor, another attribute) it reads from a file.
    bool fromMemory = false;
};

// Every tensor whose data lies in an external file (data_location EXTERNAL with a location),
// in the model's order: the initializers, sparse initializers and node attributes (tensors
// and sparse tensors, one or many) of the main graph, of every subgraph an attribute holds,
// however deep, and of the model's functions. Safe on any bytes: reading stops at the first
// malformed field, or past 100 nested messages (the runtime's parser refuses both), and
// answers what was found before.
std::vector<ExternalTensor> externalTensors(std::span<const std::byte> model);

} // namespace kx
