#include "media/TensorDocument.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <stdexcept>

namespace kx::media {
namespace {

// Appends the elements of a continuous image as numbers of type Json (the JSON kind).
template <class Element, class Json>
void appendElements(const cv::Mat& pixels, nlohmann::json& out)
{
    const auto* element = reinterpret_cast<const Element*>(pixels.data);
    const std::size_t count = pixels.total() * static_cast<std::size_t>(pixels.channels());
    auto& array = out.get_ref<nlohmann::json::array_t&>();
    array.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        array.emplace_back(static_cast<Json>(element[i]));
}

} // namespace

const char* tensorTypeName(int depth)
{
    switch (depth) {
    case CV_8U: return "uint8";
    case CV_8S: return "int8";
    case CV_16U: return "uint16";
    case CV_16S: return "int16";
    case CV_32S: return "int32";
    case CV_32F: return "float32";
    case CV_64F: return "float64";
    case CV_16F: return "float16";
    default: throw std::domain_error("Invalid tensor type");
    }
}

nlohmann::json tensorData(const cv::UMatmeta& frame, int depth)
{
    tensorTypeName(depth); // refuses an unknown depth before anything is mapped
    nlohmann::json out = nlohmann::json::array();
    if (frame.image.empty())
        return out;
    const cv::Mat mapped = frame.image.getMat(cv::ACCESS_READ);
    // A view of part of a larger image has gaps between its rows; walk a packed copy.
    const cv::Mat pixels = mapped.isContinuous() ? mapped : mapped.clone();
    switch (depth) {
    case CV_8U: appendElements<std::uint8_t, std::uint64_t>(pixels, out); break;
    case CV_8S: appendElements<std::int8_t, std::int64_t>(pixels, out); break;
    case CV_16U: appendElements<std::uint16_t, std::uint64_t>(pixels, out); break;
    case CV_16S: appendElements<std::int16_t, std::int64_t>(pixels, out); break;
    case CV_32S: appendElements<std::int32_t, std::int64_t>(pixels, out); break;
    case CV_32F: appendElements<float, double>(pixels, out); break;
    case CV_64F: appendElements<double, double>(pixels, out); break;
    case CV_16F: appendElements<cv::float16_t, float>(pixels, out); break;
    }
    return out;
}

nlohmann::json tensorDocument(const cv::UMatmeta& frame)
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
            {"type", tensorTypeName(depth)},
            {"data", tensorData(frame, depth)}};
}

std::string tensorSetText(const NamedTensors& tensors)
{
    nlohmann::json set = nlohmann::json::object();
    for (const auto& [name, frame] : tensors)
        if (!set.contains(name))
            set[name] = tensorDocument(frame);
    return set.dump();
}

} // namespace kx::media
