// The runner's save command: each format read back with a reader of its own (OpenCV's
// imread and FileStorage, a small PLY reader here), and each matrix a format cannot hold
// refused with a message that says why.
#include "support/TempFolder.h"
#include "tools/kxpatch/MatrixFiles.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kxpatch::SaveAs;

constexpr float nan32 = std::numeric_limits<float>::quiet_NaN();
constexpr float inf32 = std::numeric_limits<float>::infinity();

// A matrix as the host records it when sent: `type` names the Jitter type of the cells.
kxhost::MatrixSnapshot snapshot(const char* type, const cv::Mat& cells)
{
    kxhost::MatrixSnapshot m;
    m.name = "u000000042";
    m.found = true;
    m.info.type = gensym(type);
    m.info.planecount = cells.channels();
    m.info.dimcount = cells.dims;
    for (int d = 0; d < cells.dims; ++d)
        m.info.dim[d] = cells.size[cells.dims - 1 - d];
    const auto* data = reinterpret_cast<const std::byte*>(cells.data);
    // Copies the cells as one run of bytes, which needs a continuous matrix; each matrix built in
    // this file is freshly allocated. For a 2x3 CV_32FC3 matrix that is 6 cells of 12 bytes, 72 in
    // all.
    m.bytes.assign(data, data + cells.total() * cells.elemSize());
    return m;
}

// Copies `values` in row-major order with the planes of a cell side by side. The list must hold
// rows*cols*planes values of the element type `T` that `type` names, since nothing checks it.
template <class T>
cv::Mat cellsOf(int rows, int cols, int type, std::initializer_list<T> values)
{
    cv::Mat m(rows, cols, type);
    std::memcpy(m.data, std::data(values), values.size() * sizeof(T));
    return m;
}

// Five planes, more than OpenCV's scalars hold.
cv::Mat fivePlanes()
{
    cv::Mat m(2, 3, CV_64FC(5));
    // A one-plane view of the same data (2x15 here), so that `randu` fills all five planes through
    // bounds a scalar can hold.
    cv::Mat flat = m.reshape(1);
    cv::randu(flat, -1e6, 1e6);
    return m;
}

cv::Mat cube(int type)
{
    const int sizes[] = {2, 3, 4};
    cv::Mat m(3, sizes, type);
    // Fills every plane of every cell with values in [0, 100).
    cv::randu(m, 0, 100);
    return m;
}

struct Ply {
    std::string header;
    std::vector<std::array<double, 3>> points;
};

// Reads an ASCII PLY of x, y, z vertices, each at the precision its properties declare; any
// deviation fails the test.
Ply readPly(const std::filesystem::path& file)
{
    std::ifstream in(file);
    Ply ply;
    std::size_t count = 0;
    bool single = false;
    // The header keeps each line before "end_header", each ending in a newline. "end_header"
    // itself is left out.
    for (std::string line; std::getline(in, line) && line != "end_header";) {
        ply.header += line + "\n";
        if (line.rfind("element vertex ", 0) == 0)
            std::istringstream(line.substr(15)) >> count;
        // One "property float" line makes every coordinate read as a float and then widened. A
        // value such as 1e-7f then compares equal to the widened float the test expects.
        single = single || line.rfind("property float ", 0) == 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        std::getline(in, line);
        std::istringstream words(line);
        std::array<double, 3> p{};
        if (single) {
            std::array<float, 3> f{};
            words >> f[0] >> f[1] >> f[2];
            p = {f[0], f[1], f[2]};
        } else {
            words >> p[0] >> p[1] >> p[2];
        }
        // Fails the vertex unless all three numbers parse and nothing follows them on the line,
        // not even a space.
        EXPECT_TRUE(words && words.eof()) << "vertex " << i << ": " << line;
        ply.points.push_back(p);
    }
    std::string extra;
    // Fails if a line follows the declared number of vertices.
    EXPECT_FALSE(std::getline(in, extra)) << "after the vertices: " << extra;
    return ply;
}

cv::Mat readImage(const std::filesystem::path& file)
{
    // Keeps 16-bit depth and the alpha plane as written; imread's default would turn both into
    // 8-bit BGR.
    return cv::imread(file.string(), cv::IMREAD_UNCHANGED);
}

void expectSame(const cv::Mat& read, const cv::Mat& expected)
{
    // Type and every size must match before comparing cells. A NORM_INF of 0 means the largest
    // absolute difference is zero, so every cell is equal.
    ASSERT_EQ(read.type(), expected.type());
    ASSERT_EQ(read.dims, expected.dims);
    for (int d = 0; d < read.dims; ++d)
        ASSERT_EQ(read.size[d], expected.size[d]) << "dimension " << d;
    EXPECT_EQ(cv::norm(read, expected, cv::NORM_INF), 0);
}

// One save case. A null `check` means the file is read back with FileStorage and compared with
// `cells` as sent.
struct Written {
    const char* name;
    const char* type;
    cv::Mat cells;
    const char* file;
    SaveAs as;
    std::function<void(const std::filesystem::path&)> check;
};

class SaveMatrix : public ::testing::Test {
protected:
    kx::test::TempFolder folder;
};

TEST_F(SaveMatrix, WritesTheFormatItsNameAsksForAndReadsBackAsSent)
{
    // Six points. Only three reach the PLY: the NaN point, the origin and the infinite point are
    // dropped.
    const cv::Mat cloud32 = cellsOf<float>(2, 3, CV_32FC3,
                                           {1.5f, -2.25f, 3.125f, nan32, 1, 1, 0, 0, 0,   // kept, NaN, origin
                                            0, 0, 1e-7f, inf32, 0, 1, 0.1f, 1234.5f, -7}); // kept, infinite, kept
    // The second point is the origin and is dropped, and the fourth plane is not written, so one
    // point remains.
    const cv::Mat cloud4 = cellsOf<float>(1, 2, CV_32FC4, {1, 2, 3, 99, 0, 0, 0, 5}); // fourth plane ignored
    // (0, -0.0, 0) also counts as the origin and is dropped. 1e300 and -1e-300 must survive the
    // text round trip exactly.
    const cv::Mat cloud64 = cellsOf<double>(1, 3, CV_64FC3, {0.1, 0.2, 0.3, 0, -0.0, 0, 1e300, -1e-300, 2});
    // Millimetres round to the nearest whole number, with halves going up, and are clamped to
    // 0..65535; NaN becomes 0. So 0.4 gives 0, 0.5 gives 1, 1234.6 gives 1235, 65534.6 gives
    // 65535, and 70000, infinity and 1e30 give 65535.
    const cv::Mat depth32 = cellsOf<float>(2, 5, CV_32FC1,
                                           {nan32, -1, 0.4f, 0.5f, 1234.4f, 1234.6f, 65534.6f, 70000, inf32, 1e30f});
    const cv::Mat depth64 = cellsOf<double>(1, 3, CV_64FC1, {-1e300, 812.5, 1e300});
    // Saturated into 16 bits: -5 becomes 0, and 65536 and INT_MAX become 65535.
    const cv::Mat longs = cellsOf<int>(2, 3, CV_32SC1, {-5, 0, 1234, 65535, 65536, std::numeric_limits<int>::max()});
    // Sent as red, green, blue. imread hands back blue, green, red, so the cell 10,20,30 reads as
    // 30,20,10.
    const cv::Mat rgb = cellsOf<unsigned char>(1, 2, CV_8UC3, {10, 20, 30, 40, 50, 60});
    // Sent as alpha, red, green, blue; read back as BGRA, that is 4,3,2,1.
    const cv::Mat argb = cellsOf<unsigned char>(1, 1, CV_8UC4, {1, 2, 3, 4});
    // Order reversed and saturated: -1, 300, 70000 read back as 65535, 300, 0.
    const cv::Mat longRgb = cellsOf<int>(1, 1, CV_32SC3, {-1, 300, 70000});

    const auto image = [](cv::Mat expected) {
        return [expected](const std::filesystem::path& file) { expectSame(readImage(file), expected); };
    };
    const auto stored = [](cv::Mat expected) {
        return [expected](const std::filesystem::path& file) {
            cv::FileStorage storage(file.string(), cv::FileStorage::READ);
            cv::Mat read;
            // The saved file must hold the matrix under the key "matrix".
            storage["matrix"] >> read;
            expectSame(read, expected);
        };
    };
    // The header must be exactly this, with the given property type on x, y and z and nothing
    // else.
    const auto points = [](const char* property, std::vector<std::array<double, 3>> expected) {
        return [property, expected](const std::filesystem::path& file) {
            const Ply ply = readPly(file);
            const std::string p = std::string("property ") + property;
            EXPECT_EQ(ply.header, "ply\nformat ascii 1.0\nelement vertex " + std::to_string(expected.size()) + "\n" +
                                      p + " x\n" + p + " y\n" + p + " z\n");
            EXPECT_EQ(ply.points, expected);
        };
    };
    // Widens a float so that the expected point equals what readPly gets from a "float" file.
    const auto f = [](float v) { return static_cast<double>(v); };

    // The last two cases hold more than five planes' worth of OpenCV scalars or three dimensions.
    // They have no check of their own and are read back whole through FileStorage.
    const Written cases[] = {
        {"char, one plane", "char", cellsOf<unsigned char>(1, 3, CV_8UC1, {0, 128, 255}), "a.png", SaveAs::named,
         image(cellsOf<unsigned char>(1, 3, CV_8UC1, {0, 128, 255}))},
        {"char, red green blue", "char", rgb, "b.png", SaveAs::named,
         image(cellsOf<unsigned char>(1, 2, CV_8UC3, {30, 20, 10, 60, 50, 40}))},
        {"char, alpha red green blue", "char", argb, "c.png", SaveAs::named,
         image(cellsOf<unsigned char>(1, 1, CV_8UC4, {4, 3, 2, 1}))},
        {"long saturates to 16 bits", "long", longs, "d.png", SaveAs::named,
         image(cellsOf<unsigned short>(2, 3, CV_16UC1, {0, 0, 1234, 65535, 65535, 65535}))},
        {"long, three planes", "long", longRgb, "e.png", SaveAs::named,
         image(cellsOf<unsigned short>(1, 1, CV_16UC3, {65535, 300, 0}))},
        {"extension in capitals", "char", argb, "F.PNG", SaveAs::named,
         image(cellsOf<unsigned char>(1, 1, CV_8UC4, {4, 3, 2, 1}))},
        {"float32 depth in millimetres", "float32", depth32, "g.png", SaveAs::depthMillimetres,
         image(cellsOf<unsigned short>(2, 5, CV_16UC1, {0, 0, 0, 1, 1234, 1235, 65535, 65535, 65535, 65535}))},
        {"float64 depth in millimetres", "float64", depth64, "h.png", SaveAs::depthMillimetres,
         image(cellsOf<unsigned short>(1, 3, CV_16UC1, {0, 813, 65535}))},
        {"float32 cloud, finite and not the origin", "float32", cloud32, "i.ply", SaveAs::named,
         points("float", {{1.5, -2.25, 3.125}, {0, 0, f(1e-7f)}, {f(0.1f), 1234.5, -7}})},
        {"float32 cloud of four planes", "float32", cloud4, "j.ply", SaveAs::named, points("float", {{1, 2, 3}})},
        {"float64 cloud keeps every digit", "float64", cloud64, "k.ply", SaveAs::named,
         points("double", {{0.1, 0.2, 0.3}, {1e300, -1e-300, 2}})},
        {"yml, float32 cloud", "float32", cloud32, "l.yml", SaveAs::named, stored(cloud32)},
        {"yaml, long", "long", longs, "m.yaml", SaveAs::named, stored(longs)},
        {"yaml, float64 of five planes", "float64", fivePlanes(), "n.yaml", SaveAs::named, nullptr},
        {"yaml, char of three dimensions", "char", cube(CV_8UC2), "o.yaml", SaveAs::named, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / c.file;
        // Each format is chosen from the file name; "F.PNG" shows the extension is matched without
        // regard to case.
        ASSERT_NO_THROW(kxpatch::saveMatrix(snapshot(c.type, c.cells), file, c.as));
        if (c.check)
            c.check(file);
        else
            stored(c.cells)(file);
    }
}

TEST_F(SaveMatrix, RefusesWhatTheFormatCannotHoldAndWritesNothing)
{
    const struct {
        const char* type;
        cv::Mat cells;
        const char* file;
        SaveAs as;
        // These cases make one attempt per kind of misfit: type, plane count, dimensions, the "mm"
        // mode, an unknown extension and a folder that does not exist.
        const char* message; // FILE stands for the file's path
    } cases[] = {
        {"float32", cv::Mat(2, 2, CV_32FC3), "a.png", SaveAs::named,
         "cannot save a float32 matrix of 3 planes as PNG: PNG holds char or long matrices of 1, 3 or 4 planes"},
        {"float64", cv::Mat(2, 2, CV_64FC1), "a.png", SaveAs::named,
         "cannot save a float64 matrix of 1 plane as PNG: PNG holds char or long matrices of 1, 3 or 4 planes "
         "(a float depth image of millimetres is saved with \"mm\")"},
        {"char", cv::Mat(2, 2, CV_8UC2), "a.png", SaveAs::named,
         "cannot save a char matrix of 2 planes as PNG: PNG holds char or long matrices of 1, 3 or 4 planes"},
        {"char", cube(CV_8UC1), "a.png", SaveAs::named,
         "cannot save a char matrix of 1 plane and 3 dimensions as PNG: PNG holds matrices of one or two dimensions"},
        {"char", cv::Mat(2, 2, CV_8UC4), "a.ply", SaveAs::named,
         "cannot save a char matrix of 4 planes as PLY: PLY holds float32 or float64 matrices of 3 or 4 planes"},
        {"long", cv::Mat(2, 2, CV_32SC3), "a.ply", SaveAs::named,
         "cannot save a long matrix of 3 planes as PLY: PLY holds float32 or float64 matrices of 3 or 4 planes"},
        {"float32", cv::Mat(2, 2, CV_32FC2), "a.ply", SaveAs::named,
         "cannot save a float32 matrix of 2 planes as PLY: PLY holds float32 or float64 matrices of 3 or 4 planes"},
        {"float32", cube(CV_32FC3), "a.ply", SaveAs::named,
         "cannot save a float32 matrix of 3 planes and 3 dimensions as PLY: PLY holds matrices of one or two "
         "dimensions"},
        {"long", cv::Mat(2, 2, CV_32SC1), "a.png", SaveAs::depthMillimetres,
         "cannot save a long matrix of 1 plane as a millimetre PNG: \"mm\" takes a float32 or float64 depth image "
         "of 1 plane"},
        {"float32", cv::Mat(2, 2, CV_32FC3), "a.png", SaveAs::depthMillimetres,
         "cannot save a float32 matrix of 3 planes as a millimetre PNG: \"mm\" takes a float32 or float64 depth "
         "image of 1 plane"},
        {"float32", cv::Mat(2, 2, CV_32FC1), "a.yml", SaveAs::depthMillimetres, "\"mm\" writes a .png file, not FILE"},
        {"char", cv::Mat(2, 2, CV_8UC4), "a.bmp", SaveAs::named,
         "cannot tell the format of FILE: name a .png, .ply, .yml or .yaml file"},
        {"char", cv::Mat(2, 2, CV_8UC4), "depth", SaveAs::named,
         "cannot tell the format of FILE: name a .png, .ply, .yml or .yaml file"},
        {"float32", cv::Mat(2, 2, CV_32FC1), "a.jpg", SaveAs::depthMillimetres,
         "cannot tell the format of FILE: name a .png, .ply, .yml or .yaml file"},
        {"char", cv::Mat(2, 2, CV_8UC4), "missing/a.png", SaveAs::named, "cannot write FILE"},
        {"float32", cv::Mat(2, 2, CV_32FC3, cv::Scalar::all(1)), "missing/a.ply", SaveAs::named, "cannot write FILE"},
        {"float32", cv::Mat(2, 2, CV_32FC1), "missing/a.png", SaveAs::depthMillimetres, "cannot write FILE"},
    };
    for (const auto& c : cases) {
        const auto file = folder / c.file;
        SCOPED_TRACE(file.string());
        std::string expected = c.message;
        // Only the first "FILE" is replaced, by the full path of the file the case names.
        if (const auto at = expected.find("FILE"); at != std::string::npos)
            expected.replace(at, 4, file.string());
        try {
            kxpatch::saveMatrix(snapshot(c.type, c.cells), file, c.as);
            // Reached only if saveMatrix returned instead of throwing.
            ADD_FAILURE() << "saved";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), expected);
        }
        // Every refusal, including a failed write, must leave no file behind.
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(SaveMatrix, AMatrixNotRegisteredWhenSentIsNamed)
{
    // Only the name is set; everything else keeps the snapshot's defaults. The save is refused
    // with the name in the message before any format is looked at.
    kxhost::MatrixSnapshot missing;
    missing.name = "u000000007";
    try {
        kxpatch::saveMatrix(missing, folder / "a.yml");
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "matrix u000000007 was not registered when it was sent");
    }
}

TEST_F(SaveMatrix, AYamlFileThatCannotBeWrittenIsReported)
{
    const auto file = folder / "missing" / "a.yml";
    try {
        kxpatch::saveMatrix(snapshot("char", cv::Mat(2, 2, CV_8UC4)), file);
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
        // Only the start of the message is compared, since a YAML write failure may add more after
        // the path.
        EXPECT_EQ(std::string(e.what()).rfind("cannot write " + file.string(), 0), 0u) << e.what();
    }
}

} // namespace
