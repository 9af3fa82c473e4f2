// Frames and tensors over each other's memory: the element-type table both ways, what a
// tensor can be made of, what a frame can be made of, and the frame that holds its tensor.
#include "ml/InferenceRuntime.h"
#include "ml/TensorConversion.h"
#include "media/TensorDocument.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using kx::test::expectError;

// Hands back the runtime's CPU memory description as the raw handle the C API takes, or null when
// the runtime has none; the fixture's SetUp stops every test at once on null.
const OrtMemoryInfo* cpuMemory()
{
    const Ort::MemoryInfo* memory = kx::inferenceRuntime().cpuMemory();
    return memory != nullptr ? static_cast<const OrtMemoryInfo*>(*memory) : nullptr;
}

// A tensor over `data` of `shape` and element type `type`.
template <class T>
Ort::Value tensorOver(std::vector<T>& data, const std::vector<std::int64_t>& shape, ONNXTensorElementDataType type)
{
    // The tensor is laid over the vector's buffer, so `data` must outlive it; the byte size is the
    // element count times the element size, e.g. 6 * 56 floats give 1344 bytes.
    return Ort::Value::CreateTensor(cpuMemory(), data.data(), data.size() * sizeof(T), shape.data(), shape.size(),
                                    type);
}

class TensorConversion : public testing::Test {
protected:
    // Only the case in the refusal test passes a null memory description on purpose; every other
    // test relies on this check having passed.
    void SetUp() override { ASSERT_NE(cpuMemory(), nullptr) << "the inference runtime did not set up"; }
};

TEST_F(TensorConversion, EveryImageDepthHasOneElementTypeAndBack)
{
    // Eight depth and element-type pairs, each checked in both directions, so the mapping is
    // one-to-one over exactly these.
    const std::array<std::pair<int, ONNXTensorElementDataType>, 8> table{{
        {CV_8U, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8},
        {CV_8S, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8},
        {CV_16U, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16},
        {CV_16S, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16},
        {CV_32S, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32},
        {CV_32F, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
        {CV_64F, ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE},
        {CV_16F, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16},
    }};
    for (const auto& [depth, type] : table) {
        EXPECT_EQ(kx::tensorElementType(depth), type) << depth;
        EXPECT_EQ(kx::imageDepth(type), depth) << depth;
    }
    // Element types with no image depth give an empty optional rather than a fallback depth.
    for (const auto type : {ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64,
                            ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32,
                            ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING, ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16,
                            ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED})
        EXPECT_FALSE(kx::imageDepth(type).has_value()) << type;
}

TEST_F(TensorConversion, AFourDimensionalImageBecomesATensorOverItsMemory)
{
    // Batch 1, three planes of 4 by 5, the usual layout of a model input.
    const int sizes[]{1, 3, 4, 5};
    for (const int depth : {CV_8U, CV_8S, CV_16U, CV_16S, CV_32S, CV_32F, CV_64F, CV_16F}) {
        // One channel only, since the refusal test shows that three channels are refused; the fill
        // value is converted to each depth, half precision included.
        const cv::Mat image(4, sizes, CV_MAKETYPE(depth, 1), cv::Scalar(1));
        const Ort::Value tensor = kx::matToTensor(image, cpuMemory());
        const auto info = tensor.GetTensorTypeAndShapeInfo();
        EXPECT_EQ(info.GetElementType(), kx::tensorElementType(depth)) << depth;
        EXPECT_EQ(info.GetShape(), (std::vector<std::int64_t>{1, 3, 4, 5})) << depth;
        // Equal raw pointers show that the tensor reads the image's own memory and no copy was
        // made.
        EXPECT_EQ(tensor.GetTensorRawData(), image.data) << depth;
    }
}

TEST_F(TensorConversion, OnlyContinuousSingleChannelFourDimensionalImagesBecomeTensors)
{
    const int four[]{1, 3, 4, 5};
    const cv::Mat whole(4, four, CV_32FC1, cv::Scalar(0));
    // Keeping planes 0 to 2 and columns 1 to 3 gives a view whose rows are not contiguous, which
    // is why the conversion must refuse it.
    const std::array<cv::Range, 4> part{cv::Range::all(), cv::Range(0, 2), cv::Range::all(), cv::Range(1, 3)};
    const int three[]{3, 4, 5};
    const struct {
        const char* what;
        cv::Mat image;
        const OrtMemoryInfo* memory;
    } cases[]{
        {"a 2-D image", cv::Mat(4, 5, CV_32FC1, cv::Scalar(0)), cpuMemory()},
        {"a 3-D image", cv::Mat(3, three, CV_32FC1, cv::Scalar(0)), cpuMemory()},
        {"a part of a 4-D image", whole(part.data()), cpuMemory()},
        {"an image of three channels", cv::Mat(4, four, CV_32FC3, cv::Scalar(0)), cpuMemory()},
        {"an empty image", cv::Mat(), cpuMemory()},
        {"no memory description", whole, nullptr},
    };
    // Every refusal, whatever its cause, throws std::runtime_error with the same text, so a caller
    // cannot tell the causes apart by the message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectError<std::runtime_error>([&] { kx::matToTensor(c.image, c.memory); },
                                        "Can not convert underlying data to Ort::Value");
    }
}

TEST_F(TensorConversion, ATensorBecomesASingleChannelImageOverItsMemory)
{
    // 6 * 56 = 336 floats fill the shape {1, 6, 56} exactly.
    std::vector<float> detections(6 * 56, 0.5f);
    const Ort::Value tensor = tensorOver(detections, {1, 6, 56}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    const cv::Mat image = kx::tensorToMat(tensor);
    EXPECT_EQ(image.dims, 3);
    EXPECT_EQ(std::vector<int>(image.size.p, image.size.p + 3), (std::vector<int>{1, 6, 56}));
    EXPECT_EQ(image.type(), CV_32FC1);
    // The image shares the vector's buffer, so writes to `detections` would show through the
    // image.
    EXPECT_EQ(static_cast<const void*>(image.data), detections.data());

    std::vector<std::uint16_t> halves(4, 0x3C00); // 1.0 in half precision
    // FLOAT16 maps back to CV_16F, and a 4-D shape stays 4-D.
    const cv::Mat half = kx::tensorToMat(tensorOver(halves, {1, 1, 2, 2}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16));
    EXPECT_EQ(half.type(), CV_16FC1);
    EXPECT_EQ(half.dims, 4);
}

TEST_F(TensorConversion, TensorsAnImageCannotHoldAreRefused)
{
    // Bool and 64-bit integer element types have no image depth, as the table test shows, so both
    // are refused by type.
    std::vector<std::uint8_t> flags(4, 1);
    std::vector<std::int64_t> wholes(4, 7);
    std::vector<float> one(1, 1.0f);
    expectError<std::runtime_error>(
        [&] { kx::tensorToMat(tensorOver(flags, {1, 1, 2, 2}, ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL)); },
        "unknown ONNX data type");
    expectError<std::runtime_error>(
        [&] { kx::tensorToMat(tensorOver(wholes, {1, 1, 2, 2}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64)); },
        "unknown ONNX data type");
    // An empty shape is a scalar of one element; it is refused with another message than the two
    // refused by type.
    expectError<std::runtime_error>(
        [&] { kx::tensorToMat(tensorOver(one, {}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)); }, "Invalid tensor");
}

TEST_F(TensorConversion, AFrameOverATensorKeepsItAlive)
{
    // The tensor is allocated by the runtime's allocator and owned only through the shared
    // pointer, which the frame will take over.
    auto tensor = std::make_shared<Ort::Value>(
        Ort::Value::CreateTensor<float>(Ort::AllocatorWithDefaultOptions(), std::array<std::int64_t, 3>{1, 6, 56}.data(), 3));
    float* data = tensor->GetTensorMutableData<float>();
    for (int i = 0; i < 6 * 56; ++i)
        data[i] = static_cast<float>(i);
    // The weak pointer watches the tensor's lifetime without owning it, so its expiry shows when
    // the last frame has let go.
    const std::weak_ptr<Ort::Value> watch = tensor;

    cv::UMatmeta copy;
    {
        // Moving the pointer in leaves the frame, and the copies made of it, as the only owners.
        const cv::UMatmeta frame(std::move(tensor));
        EXPECT_EQ(frame.format, kx::media::fourcc::none);
        EXPECT_EQ(frame.frameType, kx::media::FrameType::inference_tensor);
        EXPECT_EQ(frame.sequence, kx::media::SequenceNumber{0});
        EXPECT_EQ(frame.time.count(), 0);
        EXPECT_EQ(static_cast<const void*>(frame.sourceView.data), data);
        // The copy shares ownership, so the tensor must outlive `frame` when it leaves this scope.
        copy = frame;
    }
    EXPECT_FALSE(watch.expired());
    {
        const cv::Mat view = copy.image.getMat(cv::ACCESS_READ);
        // Element (0, 5, 55) lies at offset 5 * 56 + 55 = 335, the value the loop wrote there.
        EXPECT_EQ(view.at<float>(0, 5, 55), 5.0f * 56 + 55);
    }
    // Overwriting the last copy with an empty frame drops the last owner, and the tensor is freed.
    copy = cv::UMatmeta();
    EXPECT_TRUE(watch.expired());
}

// A tensor without elements, which the runtime gives no memory, becomes a frame with its
// sizes and element type, and its document says them.
TEST_F(TensorConversion, AnEmptyTensorKeepsItsShapeAndType)
{
    // A zero size in any dimension means no elements.
    const std::array<std::int64_t, 2> shape{1, 0};
    const cv::UMatmeta frame(std::make_shared<Ort::Value>(
        Ort::Value::CreateTensor<float>(Ort::AllocatorWithDefaultOptions(), shape.data(), shape.size())));
    EXPECT_TRUE(frame.image.empty());
    ASSERT_EQ(frame.image.dims, 2);
    EXPECT_EQ(frame.image.size[0], 1);
    EXPECT_EQ(frame.image.size[1], 0);
    EXPECT_EQ(frame.image.type(), CV_32FC1);
    // The document keeps the shape and the "float32" type even though its data list is empty.
    EXPECT_EQ(kx::media::tensorSetText({{"boxes", frame}}),
              R"({"boxes":{"$schema":"kx-nd-tensor","data":[],"shape":[1,0],"type":"float32"}})");
}

TEST_F(TensorConversion, OnlyATensorIsVisited)
{
    // A null pointer is refused with std::domain_error, not with the runtime_error of the
    // conversions.
    expectError<std::domain_error>([] { kx::visitTensor(nullptr); }, "Invalid tensor type");
    std::vector<float> a(4, 1.0f), b(4, 2.0f);
    std::vector<Ort::Value> items;
    items.push_back(tensorOver(a, {1, 1, 2, 2}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
    items.push_back(tensorOver(b, {1, 1, 2, 2}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
    // A sequence of two tensors is a value, but not a tensor, so it gets the same refusal as null;
    // `a` and `b` outlive it.
    auto sequence = std::make_shared<Ort::Value>(Ort::Value::CreateSequence(items));
    expectError<std::domain_error>([&] { kx::visitTensor(sequence); }, "Invalid tensor type");
}

} // namespace
