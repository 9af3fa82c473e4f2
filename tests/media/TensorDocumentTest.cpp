// Inference tensors written as JSON documents, one set of them as one compact text.
#include "media/TensorDocument.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using kx::media::NamedTensors;
using kx::media::tensorData;
using kx::media::tensorDocument;
using kx::media::tensorSetText;

cv::UMatmeta tensor(const cv::Mat& values)
{
    cv::UMatmeta frame;
    values.copyTo(frame.image);
    return frame;
}

template <class T>
cv::UMatmeta row(int type, std::vector<T> values)
{
    return tensor(cv::Mat(1, static_cast<int>(values.size()), type, values.data()));
}

TEST(TensorDocument, ASetIsOneCompactTextWithSortedKeysFirstNameWinsAndNaNAsNull)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const NamedTensors set{{"scores", row<float>(CV_32F, {0.25f, nan, -2.0f})},
                           {"labels", row<std::int32_t>(CV_32S, {7, -1})},
                           {"scores", row<std::uint8_t>(CV_8U, {9})}};
    EXPECT_EQ(tensorSetText(set),
              R"({"labels":{"$schema":"kx-nd-tensor","data":[7,-1],"shape":[1,2],"type":"int32"},)"
              R"("scores":{"$schema":"kx-nd-tensor","data":[0.25,null,-2.0],"shape":[1,3],"type":"float32"}})");
    EXPECT_EQ(tensorSetText({}), "{}");
}

TEST(TensorDocument, EachElementTypeKeepsItsValuesAndName)
{
    struct Case {
        cv::UMatmeta frame;
        const char* type;
        const char* data;
    };
    const std::vector<Case> cases{
        {row<std::uint8_t>(CV_8U, {0, 255}), "uint8", "[0,255]"},
        {row<std::int8_t>(CV_8S, {-1, 127}), "int8", "[-1,127]"},
        {row<std::uint16_t>(CV_16U, {65535}), "uint16", "[65535]"},
        {row<std::int16_t>(CV_16S, {-32768}), "int16", "[-32768]"},
        {row<std::int32_t>(CV_32S, {-2147483647 - 1}), "int32", "[-2147483648]"},
        {row<float>(CV_32F, {1.5f}), "float32", "[1.5]"},
        {row<double>(CV_64F, {0.1, 1e300}), "float64", "[0.1,1e+300]"},
        {row<cv::float16_t>(CV_16F, {cv::float16_t(1.0f), cv::float16_t(0.5f), cv::float16_t(-65504.0f)}), "float16",
         "[1.0,0.5,-65504.0]"},
    };
    for (const auto& c : cases) {
        const auto document = tensorDocument(c.frame);
        EXPECT_EQ(document["type"], c.type);
        EXPECT_EQ(document["data"].dump(), c.data) << c.type;
        EXPECT_EQ(document["$schema"], "kx-nd-tensor");
    }
}

TEST(TensorDocument, ShapeListsEveryDimensionOutermostFirst)
{
    const int sizes[] = {1, 17, 3};
    cv::Mat values(3, sizes, CV_32F);
    for (int i = 0; i < 51; ++i)
        values.ptr<float>()[i] = static_cast<float>(i);
    const auto document = tensorDocument(tensor(values));
    EXPECT_EQ(document["shape"].dump(), "[1,17,3]");
    ASSERT_EQ(document["data"].size(), 51u);
    EXPECT_EQ(document["data"][4], 4.0) << "row-major, last dimension fastest";
}

TEST(TensorDocument, ChannelsAppearAsTheLastDimensionOfShapeAndData)
{
    cv::Mat values(2, 3, CV_8UC2);
    for (int i = 0; i < 12; ++i)
        values.data[i] = static_cast<std::uint8_t>(i);
    const auto document = tensorDocument(tensor(values));
    EXPECT_EQ(document["shape"].dump(), "[2,3,2]");
    EXPECT_EQ(document["data"].dump(), "[0,1,2,3,4,5,6,7,8,9,10,11]");
}

TEST(TensorDocument, AViewOfPartOfAnImageWritesOnlyItsOwnElements)
{
    cv::Mat values(3, 4, CV_8U);
    for (int i = 0; i < 12; ++i)
        values.data[i] = static_cast<std::uint8_t>(i);
    cv::UMatmeta part = tensor(values);
    part.image = part.image(cv::Rect(1, 1, 2, 2));
    const auto document = tensorDocument(part);
    EXPECT_EQ(document["shape"].dump(), "[2,2]");
    EXPECT_EQ(document["data"].dump(), "[5,6,9,10]");
}

TEST(TensorDocument, AnEmptyTensorHasAnEmptyDataArray)
{
    const auto document = tensorDocument(cv::UMatmeta{});
    EXPECT_EQ(document["data"].dump(), "[]");
    EXPECT_EQ(document["shape"].dump(), "[]");
}

TEST(TensorDocument, AnUnknownElementDepthIsRefused)
{
    kx::test::expectError<std::domain_error>([] { tensorData(row<float>(CV_32F, {1}), 8); }, "Invalid tensor type");
}

} // namespace
