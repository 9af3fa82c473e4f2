// The tensor documents built the JSON library's way, as a document of JSON values dumped as
// compact text: the reference the tests and the benchmark set beside the text writer.
#pragma once

#include "media/TensorDocument.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::test {

template <class Element, class Json>
void appendDomElements(const cv::Mat& pixels, nlohmann::json& out)
{
    const auto* element = reinterpret_cast<const Element*>(pixels.data);
    const std::size_t count = pixels.total() * static_cast<std::size_t>(pixels.channels());
    auto& array = out.get_ref<nlohmann::json::array_t&>();
    array.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        array.emplace_back(static_cast<Json>(element[i]));
}

inline nlohmann::json domTensorData(const cv::UMatmeta& frame, int depth)
{
    nlohmann::json out = nlohmann::json::array();
    if (frame.image.empty())
        return out;
    const cv::Mat mapped = frame.image.getMat(cv::ACCESS_READ);
    const cv::Mat pixels = mapped.isContinuous() ? mapped : mapped.clone();
    switch (depth) {
    case CV_8U: appendDomElements<std::uint8_t, std::uint64_t>(pixels, out); break;
    case CV_8S: appendDomElements<std::int8_t, std::int64_t>(pixels, out); break;
    case CV_16U: appendDomElements<std::uint16_t, std::uint64_t>(pixels, out); break;
    case CV_16S: appendDomElements<std::int16_t, std::int64_t>(pixels, out); break;
    case CV_32S: appendDomElements<std::int32_t, std::int64_t>(pixels, out); break;
    case CV_32F: appendDomElements<float, double>(pixels, out); break;
    case CV_64F: appendDomElements<double, double>(pixels, out); break;
    case CV_16F: appendDomElements<cv::float16_t, float>(pixels, out); break;
    }
    return out;
}

inline nlohmann::json domTensorDocument(const cv::UMatmeta& frame)
{
    const cv::UMat& image = frame.image;
    nlohmann::json shape = nlohmann::json::array();
    for (int i = 0; i < image.dims; ++i)
        shape.push_back(image.size[i]);
    if (image.channels() > 1)
        shape.push_back(image.channels());
    const int depth = image.depth();
    return {{"$schema", "kx-nd-tensor"},
            {"shape", std::move(shape)},
            {"type", media::tensorTypeName(depth)},
            {"data", domTensorData(frame, depth)}};
}

// The set document as a document of values, the first tensor of a name taken, dumped with
// the library's defaults, or with the handler given for text that is not UTF-8.
inline std::string domSetText(const media::NamedTensors& tensors,
                              nlohmann::json::error_handler_t handler = nlohmann::json::error_handler_t::strict)
{
    nlohmann::json set = nlohmann::json::object();
    for (const auto& [name, frame] : tensors)
        if (!set.contains(name))
            set[name] = domTensorDocument(frame);
    return set.dump(-1, ' ', false, handler);
}

} // namespace kx::test
