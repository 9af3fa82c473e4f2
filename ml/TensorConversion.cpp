/*
 * Converts between OpenCV images and runtime tensors over shared memory, and words element types
 * and tensor forms for messages. One table pairs eight image depths with element types and serves
 * both tensorElementType and imageDepth; a type outside it can be named but not held by an image.
 * matToTensor and tensorToMat copy nothing, so the memory's owner must outlive the result;
 * visitTensor wraps tensorToMat's image into the fields of an inference_tensor frame.
 */
#include "ml/TensorConversion.h"

#include "media/TensorDocument.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <opencv2/core/types_c.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx {
namespace {

// Each row pairs an image depth with its element type; the order sets the order in which
// frameElementTypes lists them, and each lookup takes the first matching row.
constexpr std::array<std::pair<int, ONNXTensorElementDataType>, 8> elementTypes{{
    {CV_8U, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8},
    {CV_8S, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8},
    {CV_16U, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16},
    {CV_16S, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16},
    {CV_32S, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32},
    {CV_32F, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
    {CV_64F, ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE},
    {CV_16F, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16},
}};

// The element types no image holds, as a tensor's elements are named; those an image holds
// are named as the tensor documents name them.
constexpr std::array<std::pair<ONNXTensorElementDataType, std::string_view>, 8> otherElementTypeNames{{
    {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, "int64"},
    {ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING, "string"},
    {ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL, "bool"},
    {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32, "uint32"},
    {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64, "uint64"},
    {ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX64, "complex64"},
    {ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX128, "complex128"},
    {ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16, "bfloat16"},
}};

// "uint8, int8, ... or float16": the types an image, and so an output frame, holds.
std::string frameElementTypes()
{
    std::string text;
    // Separators: none before the first, " or " before the last, ", " elsewhere; with three types
    // A, B and C the text is "A, B or C".
    for (std::size_t i = 0; i < elementTypes.size(); ++i)
        text += (i == 0 ? "" : i + 1 == elementTypes.size() ? " or " : ", ") + elementTypeName(elementTypes[i].second);
    return text;
}

std::string_view valueKindName(ONNXType type)
{
    switch (type) {
    case ONNX_TYPE_SEQUENCE: return "a sequence";
    case ONNX_TYPE_MAP: return "a map";
    case ONNX_TYPE_OPAQUE: return "an opaque value";
    case ONNX_TYPE_SPARSETENSOR: return "a sparse tensor";
    case ONNX_TYPE_OPTIONAL: return "an optional value";
    // ONNX_TYPE_TENSOR and unknown kinds both land here, so callers check for a tensor first.
    default: return "no tensor";
    }
}

// The element type and the dimension count of a tensor, as declared or as made.
std::optional<std::string> unsendableTensor(ONNXTensorElementDataType type, std::size_t dimensions)
{
    // The element type is checked first, so a tensor of int64 elements with 40 dimensions is
    // refused for its elements.
    if (!imageDepth(type))
        return fmt::format("it holds {} elements", elementTypeName(type));
    if (dimensions > CV_MAX_DIM)
        return fmt::format("it has {} dimensions", dimensions);
    return std::nullopt;
}

} // namespace

// Types an image holds take the tensor documents' names through their depth, the rest come from
// otherElementTypeNames, and any other type is named by its enum number.
std::string elementTypeName(ONNXTensorElementDataType type)
{
    if (const auto depth = imageDepth(type))
        return media::tensorTypeName(*depth);
    for (const auto& [named, name] : otherElementTypeNames)
        if (named == type)
            return std::string(name);
    return fmt::format("ONNX element type {}", static_cast<int>(type));
}

std::string tensorForm(std::string_view elementType, std::span<const std::int64_t> shape)
{
    std::vector<std::string> dimensions;
    for (const std::int64_t dimension : shape)
        dimensions.push_back(dimension < 0 ? "?" : std::to_string(dimension));
    return fmt::format("a {} tensor of {}", elementType, fmt::join(dimensions, "x"));
}

std::string declaredForm(const Ort::TypeInfo& declared)
{
    if (declared.GetONNXType() != ONNX_TYPE_TENSOR)
        return std::string(valueKindName(declared.GetONNXType()));
    const auto info = declared.GetTensorTypeAndShapeInfo(); // a view of `declared`
    return tensorForm(elementTypeName(info.GetElementType()), info.GetShape());
}

std::optional<std::string> unsendableOutput(const Ort::TypeInfo& declared)
{
    if (declared.GetONNXType() != ONNX_TYPE_TENSOR)
        return fmt::format("it is {}, not a tensor", valueKindName(declared.GetONNXType()));
    const auto info = declared.GetTensorTypeAndShapeInfo();
    return unsendableTensor(info.GetElementType(), info.GetDimensionsCount());
}

std::optional<std::string> unsendableOutput(const Ort::Value& result)
{
    if (!result.IsTensor())
        return fmt::format("it is {}, not a tensor", valueKindName(result.GetTypeInfo().GetONNXType()));
    const auto info = result.GetTensorTypeAndShapeInfo();
    // Unlike a declaration, a result's actual dimensions are known, so a zero-dimension scalar is
    // refused here, before its element type is checked.
    if (info.GetDimensionsCount() == 0)
        return std::string("it is a scalar");
    return unsendableTensor(info.GetElementType(), info.GetDimensionsCount());
}

std::string sendableOutputs()
{
    // The range matches what unsendableOutput lets through: at least one dimension by the scalar
    // check, at most CV_MAX_DIM.
    return fmt::format("the box sends tensors of 1 to {} dimensions of {} elements", CV_MAX_DIM, frameElementTypes());
}

std::vector<std::int64_t> tensorShape(const std::shared_ptr<Ort::Value>& tensor)
{
    if (!tensor || !tensor->IsTensor())
        throw std::domain_error("Invalid tensor type");
    return tensor->GetTensorTypeAndShapeInfo().GetShape();
}

ONNXTensorElementDataType tensorElementType(int depth)
{
    // CV_MAT_DEPTH drops the channel bits, so a type such as CV_32FC3 maps as CV_32F.
    for (const auto& [imageDepth, type] : elementTypes)
        if (imageDepth == CV_MAT_DEPTH(depth))
            return type;
    throw std::logic_error("an image depth outside the element type table");
}

std::optional<int> imageDepth(ONNXTensorElementDataType type)
{
    for (const auto& [depth, elementType] : elementTypes)
        if (elementType == type)
            return depth;
    return std::nullopt;
}

Ort::Value matToTensor(const cv::Mat& image, const OrtMemoryInfo* memory)
{
    // A tensor of several channels would leave all but the first unread: refused too.
    if (!image.isContinuous() || image.dims != 4 || image.channels() != 1 || memory == nullptr)
        throw std::runtime_error("Can not convert underlying data to Ort::Value");
    // The image's sizes become the tensor's shape in the same order. The byte count is elemSize
    // times total: a 1x3x4x4 float image gives 4 × 48 = 192 bytes.
    const std::array<std::int64_t, 4> shape{image.size[0], image.size[1], image.size[2], image.size[3]};
    // The runtime only reads an input tensor's memory.
    return Ort::Value::CreateTensor(memory, const_cast<uchar*>(image.data), image.elemSize() * image.total(),
                                    shape.data(), shape.size(), tensorElementType(image.depth()));
}

cv::Mat tensorToMat(const Ort::Value& tensor)
{
    const Ort::TensorTypeAndShapeInfo info = tensor.GetTensorTypeAndShapeInfo();
    const std::vector<std::int64_t> shape = info.GetShape();
    // An image needs at least one dimension and at most CV_MAX_DIM, so a scalar tensor throws
    // here.
    if (shape.empty() || shape.size() > CV_MAX_DIM)
        throw std::runtime_error("Invalid tensor");
    std::vector<int> sizes;
    std::size_t product = 1;
    for (const std::int64_t dimension : shape) {
        // Negative (symbolic) sizes, or sizes above INT_MAX, cannot become an image's int sizes.
        if (dimension < 0 || dimension > INT_MAX)
            throw std::runtime_error("Invalid tensor");
        sizes.push_back(static_cast<int>(dimension));
        product *= static_cast<std::size_t>(dimension);
    }
    const auto depth = imageDepth(info.GetElementType());
    if (!depth)
        throw std::runtime_error("unknown ONNX data type");
    const std::size_t elementSize = CV_ELEM_SIZE1(*depth);
    // The runtime's own element count must agree with the product of the dimensions. The message
    // gives both in bytes: a float32 tensor of 2x3 expects 24.
    const std::size_t count = info.GetElementCount();
    if (elementSize * count != elementSize * product)
        throw std::runtime_error(
            fmt::format("device image does not have size needed to satisfy OpenCV; expected {}, actual {}",
                        elementSize * product, elementSize * count));
    // The image only views the tensor's memory; the frame that wraps it holds the tensor.
    return cv::Mat(static_cast<int>(sizes.size()), sizes.data(), CV_MAKETYPE(*depth, 1),
                   const_cast<void*>(tensor.GetTensorRawData()));
}

media::FrameFields visitTensor(const std::shared_ptr<Ort::Value>& tensor)
{
    // A null pointer or a value that is no tensor is refused here, with the same error tensorShape
    // gives, before tensorToMat reads the value.
    if (!tensor || !tensor->IsTensor())
        throw std::domain_error("Invalid tensor type");
    return {tensorToMat(*tensor), media::fourcc::none, media::FrameType::inference_tensor, media::SequenceNumber{0},
            std::chrono::microseconds{0}};
}

} // namespace kx
