#include "tools/kxpatch/MatrixFiles.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kxpatch {
namespace {

int depthOf(const std::string& type)
{
    if (type == "char")
        return CV_8U;
    if (type == "long")
        return CV_32S;
    if (type == "float32")
        return CV_32F;
    if (type == "float64")
        return CV_64F;
    throw std::runtime_error("matrix type \"" + type + "\" cannot be saved");
}

// The dense copy as an image of dim[1] rows (1 for a one-dimensional matrix).
cv::Mat imageOf(const kxhost::MatrixSnapshot& matrix)
{
    const auto& info = matrix.info;
    const std::string type = info.type ? info.type->s_name : "";
    const int rows = info.dimcount > 1 ? static_cast<int>(info.dim[1]) : 1;
    const int cols = static_cast<int>(info.dim[0]);
    const int channels = static_cast<int>(info.planecount);
    if (channels < 1 || channels > CV_CN_MAX)
        throw std::runtime_error("matrix has " + std::to_string(channels) + " planes");
    cv::Mat image(rows, cols, CV_MAKETYPE(depthOf(type), channels));
    if (matrix.bytes.size() != image.total() * image.elemSize())
        throw std::runtime_error("no copy of the matrix cells was recorded");
    std::memcpy(image.data, matrix.bytes.data(), matrix.bytes.size());
    return image;
}

void writePng(cv::Mat image, const std::filesystem::path& file)
{
    if (image.depth() == CV_32S)
        image.convertTo(image, CV_16U); // saturating: depth in millimetres fits
    if (image.channels() == 3)
        cv::cvtColor(image, image, cv::COLOR_RGB2BGR);
    else if (image.channels() == 4) {
        // Jitter's four planes are alpha, red, green, blue; PNG wants blue, green, red, alpha.
        cv::Mat bgra(image.size(), image.type());
        const int fromTo[] = {0, 3, 1, 2, 2, 1, 3, 0};
        cv::mixChannels(&image, 1, &bgra, 1, fromTo, 4);
        image = bgra;
    }
    if (!cv::imwrite(file.string(), image))
        throw std::runtime_error("cannot write " + file.string());
}

void writePly(const cv::Mat& image, const std::filesystem::path& file)
{
    std::vector<cv::Vec3f> points;
    const int channels = image.channels();
    for (int y = 0; y < image.rows; ++y) {
        const float* row = image.ptr<float>(y);
        for (int x = 0; x < image.cols; ++x) {
            const float* p = row + x * channels;
            if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
                points.emplace_back(p[0], p[1], p[2]);
        }
    }
    std::ofstream out(file);
    out << "ply\nformat ascii 1.0\nelement vertex " << points.size()
        << "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    for (const auto& p : points)
        out << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

void writeYaml(const cv::Mat& image, const std::filesystem::path& file)
{
    cv::FileStorage storage(file.string(), cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
    if (!storage.isOpened())
        throw std::runtime_error("cannot write " + file.string());
    storage << "matrix" << image;
}

} // namespace

void saveMatrix(const kxhost::MatrixSnapshot& matrix, const std::filesystem::path& file)
{
    if (!matrix.found)
        throw std::runtime_error("matrix " + matrix.name + " was not registered when it was sent");
    const cv::Mat image = imageOf(matrix);
    const int planes = image.channels();
    const bool imagePlanes = planes == 1 || planes == 3 || planes == 4;
    if ((image.depth() == CV_8U || image.depth() == CV_32S) && imagePlanes)
        writePng(image, file);
    else if (image.depth() == CV_32F && (planes == 3 || planes == 4))
        writePly(image, file);
    else
        writeYaml(image, file);
}

} // namespace kxpatch
