#include "media/TensorDocument.h"

#include "media/JsonText.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kx::media {
namespace {

// Gathers short pieces of text in a buffer of its own and hands them to the string in large
// blocks, so that a number costs no more than its own writing.
class TextBlocks {
public:
    explicit TextBlocks(std::string& out) : out_(out) {}
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;

    // Where the next piece of at most jsonNumberRoom + 1 characters goes.
    char* room()
    {
        if (static_cast<std::size_t>(buffer_.end() - at_) < jsonNumberRoom + 1)
            flush();
        return at_;
    }
    void advance(char* to) noexcept { at_ = to; }
    void flush()
    {
        out_.append(buffer_.data(), at_);
        at_ = buffer_.data();
    }

private:
    std::string& out_;
    std::array<char, 16384> buffer_;
    char* at_ = buffer_.data();
};

// The longest a number of the element's kind is written, with its separator.
constexpr std::size_t widestNumber(int depth)
{
    switch (depth) {
    case CV_8U: return 4;
    case CV_8S: return 5;
    case CV_16U: return 6;
    case CV_16S: return 7;
    case CV_32S: return 12;
    default: return 25;
    }
}

// The elements of a continuous image as a JSON array of numbers of type Number.
template <class Element, class Number>
void appendElements(std::string& out, const cv::Mat& pixels)
{
    const auto* element = reinterpret_cast<const Element*>(pixels.data);
    const std::size_t count = pixels.total() * static_cast<std::size_t>(pixels.channels());
    out.reserve(out.size() + count * widestNumber(pixels.depth()) + 2);
    out.push_back('[');
    TextBlocks blocks(out);
    for (std::size_t i = 0; i < count; ++i) {
        char* at = blocks.room();
        if (i != 0)
            *at++ = ',';
        blocks.advance(writeJsonNumber(at, static_cast<Number>(element[i])));
    }
    blocks.flush();
    out.push_back(']');
}

void appendData(std::string& out, const cv::UMatmeta& frame, int depth)
{
    tensorTypeName(depth); // refuses an unknown depth before anything is mapped
    if (frame.image.empty()) {
        out.append("[]");
        return;
    }
    const cv::Mat mapped = frame.image.getMat(cv::ACCESS_READ);
    // A view of part of a larger image has gaps between its rows; walk a packed copy.
    const cv::Mat pixels = mapped.isContinuous() ? mapped : mapped.clone();
    switch (depth) {
    case CV_8U: appendElements<std::uint8_t, std::uint64_t>(out, pixels); break;
    case CV_8S: appendElements<std::int8_t, std::int64_t>(out, pixels); break;
    case CV_16U: appendElements<std::uint16_t, std::uint64_t>(out, pixels); break;
    case CV_16S: appendElements<std::int16_t, std::int64_t>(out, pixels); break;
    case CV_32S: appendElements<std::int32_t, std::int64_t>(out, pixels); break;
    case CV_32F: appendElements<float, double>(out, pixels); break;
    case CV_64F: appendElements<double, double>(out, pixels); break;
    case CV_16F: appendElements<cv::float16_t, float>(out, pixels); break;
    }
}

// The source tensor's own dimensions when they describe the image's elements; else the
// image's sizes and its channels.
std::vector<std::int64_t> documentShape(const cv::UMatmeta& frame)
{
    const cv::UMat& image = frame.image;
    if (const auto source = TensorShapeVisitors::tryVisit(frame.payload)) {
        std::uint64_t elements = 1;
        for (const std::int64_t dimension : *source)
            elements = dimension < 0 ? 0 : elements * static_cast<std::uint64_t>(dimension);
        if (!source->empty() && elements == tensorElements(frame))
            return *source;
    }
    std::vector<std::int64_t> shape(image.size.p, image.size.p + image.dims);
    if (image.channels() > 1)
        shape.push_back(image.channels());
    return shape;
}

} // namespace

std::size_t tensorElements(const cv::UMatmeta& frame)
{
    return frame.image.total() * static_cast<std::size_t>(frame.image.channels());
}

bool fitsDictionary(const cv::UMatmeta& frame)
{
    return tensorElements(frame) <= maxDictionaryElements;
}

std::vector<const NamedTensors::value_type*> distinctTensors(const NamedTensors& tensors)
{
    std::vector<const NamedTensors::value_type*> distinct;
    for (const auto& tensor : tensors) {
        const bool taken = std::any_of(distinct.begin(), distinct.end(),
                                       [&](const auto* earlier) { return earlier->first == tensor.first; });
        if (!taken)
            distinct.push_back(&tensor);
    }
    return distinct;
}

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

void appendTensorDocument(std::string& out, const cv::UMatmeta& frame)
{
    const cv::UMat& image = frame.image;
    const int depth = image.depth();
    out.append(R"({"$schema":"kx-nd-tensor","data":)");
    appendData(out, frame, depth);
    out.append(R"(,"shape":[)");
    char number[jsonNumberRoom];
    const std::vector<std::int64_t> shape = documentShape(frame);
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i != 0)
            out.push_back(',');
        out.append(number, writeJsonNumber(number, shape[i]));
    }
    out.append(R"(],"type":")");
    out.append(tensorTypeName(depth));
    out.append("\"}");
}

std::optional<std::string> tensorSetText(const NamedTensors& tensors)
{
    std::vector<const NamedTensors::value_type*> kept = distinctTensors(tensors);
    if (kept.empty())
        return std::nullopt;
    std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string text = "{";
    for (const auto* tensor : kept) {
        if (text.size() > 1)
            text.push_back(',');
        appendJsonString(text, tensor->first);
        text.push_back(':');
        appendTensorDocument(text, tensor->second);
    }
    text.push_back('}');
    return text;
}

} // namespace kx::media
