/*
 * Turns a recorded matrix snapshot into a file. saveMatrix first rejects a snapshot whose matrix
 * was not registered, reads the format from the extension, and copies the snapshot's bytes into a
 * dense cv::Mat with cellsOf. It then hands that copy to one writer: the millimetre PNG writer, or
 * the PNG, PLY or YAML writer chosen by the extension. Each writer checks depth, planes and
 * dimensions and calls refuse with the limits it accepts. PNG output passes through writePng for
 * channel order, then goes through imencode and writeBytes.
 */
#include "tools/kxpatch/MatrixFiles.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace kxpatch {
namespace {

enum class Format { png, ply, yaml };

// The extension is lowercased first, so "scan.PNG" and "a.YAML" are accepted. Only the last
// extension counts, so "x.tar.yml" is YAML. A name with no extension throws.
Format formatOf(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png")
        return Format::png;
    if (extension == ".ply")
        return Format::ply;
    if (extension == ".yml" || extension == ".yaml")
        return Format::yaml;
    throw std::runtime_error("cannot tell the format of " + file.string() + ": name a .png, .ply, .yml or .yaml file");
}

// Maps the Jitter type name to an OpenCV depth. Any other name throws here, so cellsOf refuses
// that matrix whatever the requested format.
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

std::string typeOf(const kxhost::MatrixSnapshot& matrix)
{
    // Empty when the snapshot has no type symbol, which depthOf then rejects.
    return matrix.info.type ? matrix.info.type->s_name : "";
}

// "a float32 matrix of 1 plane", with its dimensions when there are more than two.
std::string described(const kxhost::MatrixSnapshot& matrix)
{
    const long planes = matrix.info.planecount;
    std::string text =
        "a " + typeOf(matrix) + " matrix of " + std::to_string(planes) + (planes == 1 ? " plane" : " planes");
    if (matrix.info.dimcount > 2)
        text += " and " + std::to_string(matrix.info.dimcount) + " dimensions";
    return text;
}

[[noreturn]] void refuse(const kxhost::MatrixSnapshot& matrix, const char* format, const std::string& holds)
{
    throw std::runtime_error("cannot save " + described(matrix) + " as " + format + ": " + holds);
}

// The dense copy as an OpenCV matrix: dim[1] rows of dim[0] cells (one row for a
// one-dimensional matrix), or dim[n-1] x ... x dim[0] for more dimensions.
cv::Mat cellsOf(const kxhost::MatrixSnapshot& matrix)
{
    const auto& info = matrix.info;
    const int channels = static_cast<int>(info.planecount);
    // OpenCV packs the channel count into the matrix type, so planes beyond CV_CN_MAX cannot be
    // represented.
    if (channels < 1 || channels > CV_CN_MAX)
        throw std::runtime_error("matrix has " + std::to_string(channels) + " planes");
    if (info.dimcount < 1 || info.dimcount > JIT_MATRIX_MAX_DIMCOUNT)
        throw std::runtime_error("matrix has " + std::to_string(info.dimcount) + " dimensions");
    std::vector<int> sizes;
    if (info.dimcount == 1)
        sizes.push_back(1);
    // Sizes are pushed last dimension first, so dim {640, 480} becomes sizes {480, 640}: 480 rows
    // of 640 cells. A one-dimensional {5} becomes {1, 5}.
    for (long d = info.dimcount - 1; d >= 0; --d) {
        // cv::Mat takes int sizes, so a larger dimension would not survive the cast below.
        if (info.dim[d] < 1 || info.dim[d] > std::numeric_limits<int>::max())
            throw std::runtime_error("matrix has a dimension of " + std::to_string(info.dim[d]) + " cells");
        sizes.push_back(static_cast<int>(info.dim[d]));
    }
    cv::Mat cells(static_cast<int>(sizes.size()), sizes.data(), CV_MAKETYPE(depthOf(typeOf(matrix)), channels));
    // The recorded bytes must fill the dense matrix exactly. For example, 640 x 480 float32 with 1
    // plane needs 640*480*4 = 1228800 bytes. An empty or short copy throws before the memcpy.
    if (matrix.bytes.size() != cells.total() * cells.elemSize())
        throw std::runtime_error("no copy of the matrix cells was recorded");
    // Copies straight into the freshly allocated matrix, which is continuous, so the bytes are
    // read as packed rows with no padding.
    std::memcpy(cells.data, matrix.bytes.data(), matrix.bytes.size());
    return cells;
}

void writeBytes(const std::vector<uchar>& bytes, const std::filesystem::path& file)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check lets a failure while flushing also show in the stream state.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// Jitter's three planes are red, green, blue and its four alpha, red, green, blue; PNG's
// encoder wants blue, green, red (and alpha last).
void writePng(cv::Mat image, const std::filesystem::path& file)
{
    if (image.channels() == 3) {
        cv::cvtColor(image, image, cv::COLOR_RGB2BGR);
    } else if (image.channels() == 4) {
        // The channels are moved into a separate matrix, so reading a source plane never sees one
        // already overwritten.
        cv::Mat bgra(image.size(), image.type());
        // Source to destination pairs: alpha 0 to 3, red 1 to 2, green 2 to 1, blue 3 to 0, which
        // gives blue, green, red, alpha.
        const int fromTo[] = {0, 3, 1, 2, 2, 1, 3, 0};
        cv::mixChannels(&image, 1, &bgra, 1, fromTo, 4);
        image = bgra;
    }
    std::vector<uchar> bytes;
    if (!cv::imencode(".png", image, bytes))
        throw std::runtime_error("cannot encode " + file.string() + " as PNG");
    writeBytes(bytes, file);
}

void savePng(const kxhost::MatrixSnapshot& matrix, const cv::Mat& cells, const std::filesystem::path& file)
{
    const int planes = cells.channels();
    const bool integer = cells.depth() == CV_8U || cells.depth() == CV_32S;
    // Accepts only 8-bit or 32-bit integer cells with 1, 3 or 4 planes. Everything else, including
    // any float matrix, is refused.
    if (!integer || (planes != 1 && planes != 3 && planes != 4)) {
        // A float matrix of one plane gets the hint about "mm", since that is the case the
        // millimetre writer takes.
        const bool floatDepth = !integer && planes == 1;
        refuse(matrix, "PNG",
               std::string("PNG holds char or long matrices of 1, 3 or 4 planes") +
                   (floatDepth ? " (a float depth image of millimetres is saved with \"mm\")" : ""));
    }
    if (cells.dims > 2)
        refuse(matrix, "PNG", "PNG holds matrices of one or two dimensions");
    cv::Mat image = cells;
    // PNG samples go up to 16 bits, so long cells are narrowed to 16-bit before encoding.
    if (image.depth() == CV_32S)
        image.convertTo(image, CV_16U); // saturating: negative values give 0, large ones 65535
    writePng(image, file);
}

// Clamped in floating point before converting, so NaN, infinities and huge values stay defined.
template <class T>
cv::Mat millimetres(const cv::Mat& depth)
{
    // Each float is read as millimetres and stored as one 16-bit sample.
    cv::Mat image(depth.size(), CV_16U);
    for (int y = 0; y < depth.rows; ++y) {
        const T* in = depth.ptr<T>(y);
        auto* out = image.ptr<std::uint16_t>(y);
        for (int x = 0; x < depth.cols; ++x) {
            const double v = in[x];
            // Worked values: NaN fails v > 0 and gives 0, as does -3. 1234.6 rounds to 1235. 70000
            // and +infinity give 65535.
            out[x] = !(v > 0) ? 0 : v >= 65535 ? 65535 : static_cast<std::uint16_t>(std::lround(v));
        }
    }
    return image;
}

void saveDepthPng(const kxhost::MatrixSnapshot& matrix, const cv::Mat& cells, const std::filesystem::path& file)
{
    // The millimetre path skips saveMatrix's switch, so the extension is checked here. "depth.yml"
    // passed formatOf as YAML but is refused here.
    if (formatOf(file) != Format::png)
        throw std::runtime_error("\"mm\" writes a .png file, not " + file.string());
    if ((cells.depth() != CV_32F && cells.depth() != CV_64F) || cells.channels() != 1)
        refuse(matrix, "a millimetre PNG", "\"mm\" takes a float32 or float64 depth image of 1 plane");
    if (cells.dims > 2)
        refuse(matrix, "a millimetre PNG", "PNG holds matrices of one or two dimensions");
    // The template is instantiated for the cell type, so rows are read with the right element
    // size.
    writePng(cells.depth() == CV_32F ? millimetres<float>(cells) : millimetres<double>(cells), file);
}

// The shortest text that reads back as the same value.
template <class T>
void appendNumber(std::string& text, T value)
{
    char buffer[32];
    // std::to_chars with no format gives the shortest text that reads back to the same value, so
    // 0.1f prints "0.1". 32 characters is more than the longest double needs.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    text.append(buffer, end);
}

template <class T>
std::string plyPoints(const cv::Mat& cells, std::size_t& count)
{
    // Only the first three planes are read, so a fourth plane is dropped. Cells with a non-finite
    // coordinate, or exactly at 0 0 0, are skipped, and count grows only for kept points.
    std::string text;
    const int planes = cells.channels();
    for (int y = 0; y < cells.rows; ++y) {
        const T* row = cells.ptr<T>(y);
        for (int x = 0; x < cells.cols; ++x) {
            // Planes are interleaved, so cell x starts x * planes elements into the row.
            const T* p = row + static_cast<std::ptrdiff_t>(x) * planes;
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) ||
                (p[0] == 0 && p[1] == 0 && p[2] == 0))
                continue;
            for (int i = 0; i < 3; ++i) {
                appendNumber(text, p[i]);
                text += i < 2 ? ' ' : '\n';
            }
            ++count;
        }
    }
    return text;
}

void savePly(const kxhost::MatrixSnapshot& matrix, const cv::Mat& cells, const std::filesystem::path& file)
{
    const bool floating = cells.depth() == CV_32F || cells.depth() == CV_64F;
    if (!floating || (cells.channels() != 3 && cells.channels() != 4))
        refuse(matrix, "PLY", "PLY holds float32 or float64 matrices of 3 or 4 planes");
    if (cells.dims > 2)
        refuse(matrix, "PLY", "PLY holds matrices of one or two dimensions");
    // The points are written into a string first because the header must state their count before
    // them.
    std::size_t count = 0;
    const bool single = cells.depth() == CV_32F;
    const std::string points = single ? plyPoints<float>(cells, count) : plyPoints<double>(cells, count);
    const char* property = single ? "float" : "double";
    // For example, two float32 points give "element vertex 2" followed by "property float x", then
    // y, then z.
    std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(count) + "\n";
    for (const char* axis : {"x", "y", "z"})
        text += std::string("property ") + property + " " + axis + "\n";
    text += "end_header\n" + points;
    writeBytes(std::vector<uchar>(text.begin(), text.end()), file);
}

void saveYaml(const cv::Mat& cells, const std::filesystem::path& file)
{
    // A cv::Exception from OpenCV is turned into std::runtime_error, so callers catch one type for
    // every format.
    try {
        cv::FileStorage storage(file.string(), cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
        if (!storage.isOpened())
            throw std::runtime_error("cannot write " + file.string());
        storage << "matrix" << cells;
        // Releasing closes the storage and finishes the file inside the try, so a failure there is
        // reported too.
        storage.release();
    } catch (const cv::Exception& e) {
        throw std::runtime_error("cannot write " + file.string() + ": " + e.msg);
    }
}

} // namespace

void saveMatrix(const kxhost::MatrixSnapshot& matrix, const std::filesystem::path& file, SaveAs as)
{
    // found is false when no matrix was registered under the name at send time, so no cells were
    // copied.
    if (!matrix.found)
        throw std::runtime_error("matrix " + matrix.name + " was not registered when it was sent");
    // The file's name is checked before the matrix, so a misnamed file is reported as such.
    const Format format = formatOf(file);
    // The cells are built before choosing a writer, so a bad type, plane count or byte count is
    // reported the same way for every format.
    const cv::Mat cells = cellsOf(matrix);
    // The millimetre mode overrides the extension's writer; saveDepthPng still requires a ".png"
    // name.
    if (as == SaveAs::depthMillimetres)
        return saveDepthPng(matrix, cells, file);
    switch (format) {
    case Format::png:
        return savePng(matrix, cells, file);
    case Format::ply:
        return savePly(matrix, cells, file);
    case Format::yaml:
        return saveYaml(cells, file);
    }
}

} // namespace kxpatch
