// Frames and runtime tensors over each other's memory, without copying: a 4-D image as an
// input tensor, an output tensor as an image, and the payload visitor through which a
// frame wraps an output tensor and keeps it alive.
#pragma once

#include "media/UMatmeta.h"
#include "ml/OrtApi.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The one table both directions use: 8-bit unsigned and signed, 16-bit unsigned and signed,
// 32-bit signed, 32-bit float, 64-bit float and 16-bit float. Every image depth has a row.
ONNXTensorElementDataType tensorElementType(int depth);
// The depth of a tensor element type; none for a type outside the table.
std::optional<int> imageDepth(ONNXTensorElementDataType type);
// The name of a tensor element type: as the tensor documents write it for the eight an image
// holds ("float32", "uint8"), else in the same manner ("int64", "bool").
std::string elementTypeName(ONNXTensorElementDataType type);

// A tensor over the memory of a continuous, single-channel, 4-D image, described by
// `memory`; valid only while the image's memory lives. Anything else throws
// std::runtime_error "Can not convert underlying data to Ort::Value".
Ort::Value matToTensor(const cv::Mat& image, const OrtMemoryInfo* memory);

// "a float32 tensor of 1x3x?x?": a tensor by the name of its element type and its
// dimensions, outermost first, a symbolic one (negative) as "?".
std::string tensorForm(std::string_view elementType, std::span<const std::int64_t> shape);
// What a model declares of an input or an output: a tensor as tensorForm writes it, anything
// else by its kind ("a sequence", "an optional value").
std::string declaredForm(const Ort::TypeInfo& declared);

// Why an output the model declares cannot become a frame that a dictionary carries: it is
// no tensor, its elements are of a type outside the table (int64, bool, ...) or it has more
// dimensions than an image holds; none when it can, as far as the declaration tells (a
// declaration without dimensions may still give a tensor of some). In the words of
// "it holds int64 elements".
std::optional<std::string> unsendableOutput(const Ort::TypeInfo& declared);
// The same for one result of an output, which also refuses a scalar.
std::optional<std::string> unsendableOutput(const Ort::Value& result);
// What a dictionary carries, to follow such a reason: "the box sends tensors of 1 to 32
// dimensions of uint8, int8, ... or float16 elements".
std::string sendableOutputs();

// A tensor's dimensions, outermost first: an image has at least two, so the one of a
// one-dimensional tensor is a column and its document takes the dimensions from here.
std::vector<std::int64_t> tensorShape(const std::shared_ptr<Ort::Value>& tensor);

// A single-channel image with the tensor's dimensions over its memory, valid while the
// tensor lives. Throws std::runtime_error "Invalid tensor" for a tensor without dimensions
// or with one too large for an image, and "unknown ONNX data type" for an element type
// outside the table.
cv::Mat tensorToMat(const Ort::Value& tensor);

// The frame fields of an output tensor: its image, FourCC NONE, frame type inference_tensor,
// sequence 0, time 0. A null pointer or a value that is no tensor throws std::domain_error
// "Invalid tensor type".
media::FrameFields visitTensor(const std::shared_ptr<Ort::Value>& tensor);

} // namespace kx
