/*
 * Runs two image operations: a gamma curve over one-channel images, and a point cloud from a depth
 * map and a per-pixel ray table. Each runs either as an OpenCL kernel built from embedded source
 * or as CPU loops striped across threads. The public entries check types and sizes, throwing
 * invalid_argument with descriptive text, then choose the path from OpenCV's per-thread useOpenCL
 * switch and, for gamma, from double support and eight-pixel alignment. Compiled programs are
 * cached by a name that encodes their build options, under a shared mutex taken for reading to
 * look up and for writing only to insert. Only the unsigned 16-bit instantiations are compiled
 * here.
 */
#include "media/OclImgProcessor.h"

#include "media/OclSources.h"
#include "media/RowStripes.h"
#include "utility/ControlCharacters.h"

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <fmt/format.h>
#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <limits>
#include <type_traits>
#include <vector>

namespace kx::media {

namespace {

// A null device, a failed query or an answer of the wrong size all count as having no compiler.
bool compilerAvailable(const cv::ocl::Device& device)
{
    if (device.ptr() == nullptr)
        return false;
    cl_bool available = CL_FALSE;
    size_t size = 0;
    const cl_int status = clGetDeviceInfo(static_cast<cl_device_id>(device.ptr()), CL_DEVICE_COMPILER_AVAILABLE,
                                          sizeof(available), &available, &size);
    return status == CL_SUCCESS && size == sizeof(available) && available != CL_FALSE;
}

std::string sizeText(cv::Size size)
{
    return fmt::format("{}x{}", size.width, size.height);
}

// The message names the operation, role, expected type and actual type, e.g. "image_gamma source
// must be CV_16UC1, not CV_8UC1".
void requireType(const cv::UMat& image, bool accepted, const char* operation, const char* role,
                 const char* expected)
{
    if (!accepted)
        throw std::invalid_argument(fmt::format("{} {} must be {}, not {}", operation, role, expected,
                                                cv::typeToString(image.type())));
}

// The message gives both sizes, e.g. "lut_pointcloud ray table is 640x480, the depth 320x240".
void requireSize(const cv::UMat& image, const cv::UMat& reference, const char* operation, const char* role,
                 const char* referenceRole)
{
    if (image.size() != reference.size())
        throw std::invalid_argument(fmt::format("{} {} is {}, the {} {}", operation, role, sizeText(image.size()),
                                                referenceRole, sizeText(reference.size())));
}

// The kernel reads and writes whole aligned groups of eight pixels; other rows (a width
// that is not a multiple of 8, or a view that starts inside a group) take the CPU rows.
bool splitsIntoGroupsOfEight(const cv::UMat& image)
{
    // Traced for one 16-bit channel: a group is 16 bytes. Width 642 fails the column test, and a
    // view starting 8 bytes into its buffer fails the offset test. A single row skips the step
    // test because no second row is ever addressed.
    const size_t group = 8 * image.elemSize();
    return image.cols % 8 == 0 && image.offset % group == 0 && (image.rows == 1 || image.step % group == 0);
}

void runKernel(cv::ocl::Kernel& kernel, size_t columns, size_t rows, const char* name)
{
    size_t global[2] = {columns, rows};
    // A null local size leaves the work-group size to the OpenCL runtime, and `false` enqueues the
    // kernel without waiting for it to finish.
    if (!kernel.run(2, global, nullptr, false))
        throw std::runtime_error(fmt::format("failed OpenCL kernel for: {}", name));
}

// Clamped while still a float, NaN to 0, so that the integer conversion is always defined.
float clampLevel(float level, float top)
{
    // `level > 0` is false for NaN and for negatives, which both give 0. Traced with top 255:
    // level 300 gives 255.
    return level > 0.f ? std::min(level, top) : 0.f;
}

template <class Input, class Output, class Compute>
void gammaRows(const cv::Mat& src, cv::Mat& dst, Compute compute)
{
    // Stripes may run at once on several threads; each writes only its own rows of dst, so no
    // locking is needed.
    forEachRowStripe(src.rows, static_cast<long long>(src.total()), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const Input* in = src.ptr<Input>(y);
            Output* out = dst.ptr<Output>(y);
            for (int x = 0; x < src.cols; ++x)
                out[x] = compute(in[x]);
        }
    });
}

// For 8- and 16-bit inputs, the output of every level up to the range is worked out once per
// exponent on each thread and looked up per pixel: a power per pixel costs tens of times more.
// Levels above the range (none in a widened camera image) are computed as they come.
template <class Input, class Output, int Range, class Compute>
void gammaRowsTabled(const cv::Mat& src, cv::Mat& dst, float g, Compute compute)
{
    if constexpr (std::is_integral_v<Input> && sizeof(Input) <= 2) {
        struct Table {
            float exponent = 0.f;
            bool made = false;
            std::vector<Output> levels;
        };
        // The table is per thread because stripes run on several threads. It persists across calls
        // and is rebuilt only when the exponent changes.
        thread_local Table table;
        // A NaN exponent never equals the one kept: the table is made again.
        constexpr int top = std::min<int>(Range, std::numeric_limits<Input>::max());
        if (!table.made || !(table.exponent == g)) {
            table.levels.resize(static_cast<std::size_t>(top) + 1);
            for (int level = 0; level <= top; ++level)
                table.levels[static_cast<std::size_t>(level)] = compute(static_cast<Input>(level));
            table.exponent = g;
            table.made = true;
        }
        // A pointer held by value: 8-bit stores may alias the vector, which would be read again
        // for every pixel.
        const Output* const levels = table.levels.data();
        gammaRows<Input, Output>(src, dst, [levels, &compute](Input v) {
            // Inputs above top (13501 to 65535 in the 16-bit instantiation) are computed per pixel
            // instead of looked up.
            return v <= top ? levels[v] : compute(v);
        });
    } else {
        gammaRows<Input, Output>(src, dst, compute);
    }
}

template <class Input, int Range, int FullRange>
void gammaCpu(const cv::UMat& src, cv::UMat& dst, float g)
{
    const cv::Mat in = src.getMat(cv::ACCESS_READ);
    cv::Mat out = dst.getMat(cv::ACCESS_WRITE);
    // Inputs are divided by Range, not by the type's maximum, so 13500 becomes 1.0 and larger
    // values go above 1.
    constexpr float toUnit = 1.f / Range;
    constexpr float toUnitFull = 1.f / FullRange;
    switch (dst.depth()) {
    case CV_8U:
        gammaRowsTabled<Input, uchar, Range>(in, out, g, [=](Input v) {
            // Traced with g = 0.5 and v = 3375: 3375/13500 = 0.25, its square root is 0.5, times
            // 255 is 127.5, which rounds to 128.
            return static_cast<uchar>(std::round(clampLevel(std::pow(v * toUnit, g) * 255.f, 255.f)));
        });
        break;
    case CV_32S:
        // 32-bit integer output normalises by FullRange and scales back to it. With g = 1, v =
        // 13500 stays 13500 rather than being stretched by Range.
        gammaRowsTabled<Input, int, Range>(in, out, g, [=](Input v) {
            constexpr float top = FullRange;
            return static_cast<int>(std::round(clampLevel(std::pow(v * toUnitFull, g) * top, top)));
        });
        break;
    case CV_32F:
        gammaRowsTabled<Input, float, Range>(in, out, g, [=](Input v) { return std::pow(v * toUnit, g); });
        break;
    case CV_64F:
        gammaRowsTabled<Input, double, Range>(in, out, g,
                                              [=](Input v) { return std::pow(v * (1.0 / Range), double{g}); });
        break;
    // image_gamma rejects every other depth before reaching here, so this case writes nothing.
    default: break;
    }
}

// The OpenCL conversion from the arithmetic's float8 to the eight-wide output type.
std::string convertOutput(int depth)
{
    // Traced: CV_8U gives "convert_uchar8_sat_rte", CV_16U "convert_ushort8_sat_rte", CV_32S
    // "convert_int8_rte" (no saturation suffix), and CV_64F "convert_double8". CV_32F needs none,
    // because the arithmetic is already float8.
    const char* type = cv::ocl::typeToStr(CV_MAKETYPE(depth, 8));
    if (depth == CV_32F)
        return "noconvert";
    if (depth == CV_64F)
        return fmt::format("convert_{}", type);
    return fmt::format("convert_{}{}_rte", type, depth < CV_32S ? "_sat" : "");
}

template <class Input, int Range, int FullRange>
void gammaOpencl(ocl_img_processor& processor, const cv::UMat& src, cv::UMat& dst, float g, bool needDouble)
{
    const int s = src.depth();
    const int d = dst.depth();
    // This mirrors the CPU path: 32S output uses FullRange, and every other output uses Range.
    const int range = d == CV_32S ? FullRange : Range;
    const int outputScale = d == CV_32S ? FullRange : d == CV_8U ? 255 : 1;
    // Float input is already float8 after the eight-channel view; other inputs are converted to
    // it.
    const std::string convertNorm = s == CV_32F ? "noconvert" : fmt::format("convert_{}", "float8");
    const std::string options =
        fmt::format("{}-D InputType={} -D OutputType={} -D NormType={} -D Range={} -D ConvertNorm={} "
                    "-D ConvertOutput={} -D OutputScale={}",
                    needDouble ? "-D DOUBLE_CONFIG " : "", cv::ocl::typeToStr(CV_MAKETYPE(s, 8)),
                    cv::ocl::typeToStr(CV_MAKETYPE(d, 8)), "float8", range, convertNorm, convertOutput(d),
                    outputScale);
    // The cache is keyed by this name alone, so every option that changes must also change the
    // name. The DOUBLE_CONFIG flag follows from the two types already in the name. Traced:
    // CV_16UC1 into 8U gives "image_gamma_ushortuchar13500".
    const std::string name =
        fmt::format("image_gamma_{}{}{}", cv::ocl::typeToStr(src.type()), cv::ocl::typeToStr(d), Range);

    cv::ocl::Kernel kernel = ocl_img_processor::kernel("image_gamma",
                                                       processor.program(name, ocl_source_image_gamma, options));
    // The reshape views each row as groups of eight pixels, which is why both images must pass
    // splitsIntoGroupsOfEight. A 640-wide row becomes 80 columns, and the kernel runs over 80 x
    // rows work items.
    const cv::UMat src8 = src.reshape(8);
    cv::UMat dst8 = dst.reshape(8);
    kernel.args(cv::ocl::KernelArg::ReadOnly(src8), cv::ocl::KernelArg::WriteOnlyNoSize(dst8), g);
    runKernel(kernel, static_cast<size_t>(src8.cols), static_cast<size_t>(src8.rows), "image_gamma");
}

// The points of one row four at a time, as many as fill whole groups, with the products and
// sums of one at a time (a multiply, then an add); returns how many it made.
template <class Input, int Channels, bool Flip>
int pointCloudGroups([[maybe_unused]] const Input* zRow, [[maybe_unused]] const float* rayRow,
                     [[maybe_unused]] float* outRow, [[maybe_unused]] int width,
                     [[maybe_unused]] const cv::Vec3f& origin)
{
#if CV_SIMD128
    if constexpr (std::is_same_v<Input, unsigned short>) {
        const cv::v_float32x4 ox = cv::v_setall_f32(origin[0]);
        const cv::v_float32x4 oy = cv::v_setall_f32(origin[1]);
        const cv::v_float32x4 oz = cv::v_setall_f32(origin[2]);
        const cv::v_float32x4 one = cv::v_setall_f32(1.f);
        int k = 0;
        for (; k + 4 <= width; k += 4) {
            // The first of the four source pixels; mirrored, they are read backwards.
            const int j = Flip ? width - 4 - k : k;
            // The four unsigned 16-bit depths widen to 32 bits. Reading them as signed is lossless
            // because they stay below 65536, and they are then converted to float.
            cv::v_float32x4 value = cv::v_cvt_f32(cv::v_reinterpret_as_s32(cv::v_load_expand(zRow + j)));
            cv::v_float32x4 rx, ry, rz;
            // Each ray is three floats (x, y, z); the deinterleave splits the twelve floats of
            // four rays into one lane per axis.
            cv::v_load_deinterleave(rayRow + 3 * j, rx, ry, rz);
            if constexpr (Flip) {
                // Traced: from j = width-4-k the lanes hold sources width-4-k up to width-1-k.
                // Reversed, lane 0 holds width-1-k, matching the scalar loop's j.
                value = cv::v_reverse(value);
                rx = cv::v_reverse(rx);
                ry = cv::v_reverse(ry);
                rz = cv::v_reverse(rz);
            }
            const cv::v_float32x4 px = value * rx + ox;
            const cv::v_float32x4 py = value * ry + oy;
            const cv::v_float32x4 pz = value * rz + oz;
            if constexpr (Channels == 4)
                cv::v_store_interleave(outRow + 4 * k, px, py, pz, one);
            else
                cv::v_store_interleave(outRow + 3 * k, px, py, pz);
        }
        // k is the largest multiple of 4 not above width, e.g. 8 for width 10; the scalar loop
        // finishes the rest.
        return k;
    }
#endif
    // Other input types, and builds without 128-bit SIMD, make no groups, so the scalar loop does
    // every point.
    return 0;
}

// One stripe of rows, with the channel count and the mirror fixed and the origin in locals,
// so that the compiler keeps them out of the loop: stores of the points could alias them.
template <class Input, int Channels, bool Flip>
void pointCloudRows(const cv::Mat& z, const cv::Mat& ray, cv::Mat& out, const Eigen::Vector3f& origin,
                    const cv::Range& rows)
{
    const float ox = origin.x();
    const float oy = origin.y();
    const float oz = origin.z();
    const cv::Vec3f originVector(ox, oy, oz);
    const int width = out.cols;
    for (int y = rows.start; y < rows.end; ++y) {
        const Input* zRow = z.ptr<Input>(y);
        const float* rayRow = ray.ptr<float>(y);
        float* outRow = out.ptr<float>(y);
        // The scalar loop starts where the vector groups stopped.
        for (int k = pointCloudGroups<Input, Channels, Flip>(zRow, rayRow, outRow, width, originVector); k < width;
             ++k) {
            const int j = Flip ? width - 1 - k : k;
            const float value = static_cast<float>(zRow[j]);
            const float* r = rayRow + 3 * j;
            // Output is indexed by k while depth and ray use j, so flip mirrors each row
            // horizontally and leaves the row order unchanged.
            float* point = outRow + k * Channels;
            point[0] = value * r[0] + ox;
            point[1] = value * r[1] + oy;
            point[2] = value * r[2] + oz;
            if constexpr (Channels == 4)
                point[3] = 1.f;
        }
    }
}

template <class Input>
void pointCloudCpu(const cv::UMat& depth, const cv::UMat& rays, cv::UMat& dst, const Eigen::Vector3f& origin,
                   bool flip)
{
    const cv::Mat z = depth.getMat(cv::ACCESS_READ);
    const cv::Mat ray = rays.getMat(cv::ACCESS_READ);
    cv::Mat out = dst.getMat(cv::ACCESS_WRITE);
    using Rows = void (*)(const cv::Mat&, const cv::Mat&, cv::Mat&, const Eigen::Vector3f&, const cv::Range&);
    const bool four = out.channels() == 4;
    // One of four instantiations is picked once per call, so the channel count and the mirror are
    // constants inside the row loops.
    const Rows rowsOf = four ? (flip ? &pointCloudRows<Input, 4, true> : &pointCloudRows<Input, 4, false>)
                             : (flip ? &pointCloudRows<Input, 3, true> : &pointCloudRows<Input, 3, false>);
    forEachRowStripe(out.rows, static_cast<long long>(out.total()),
                     [&](const cv::Range& rows) { rowsOf(z, ray, out, origin, rows); });
}

template <class Input>
void pointCloudOpencl(ocl_img_processor& processor, const cv::UMat& depth, const cv::UMat& rays, cv::UMat& dst,
                      const Eigen::Vector3f& origin, bool flip)
{
    const char* inputType = cv::ocl::typeToStr(depth.depth());
    const int channels = dst.channels();
    const std::string options =
        fmt::format("-D INPUTTYPE={} -D OUTPUTCHANNELS={}{}", inputType, channels, flip ? " -D MEM_FLIP" : "");
    // As with gamma, the cache key must vary with every option: input type, channel count and the
    // flip flag.
    const std::string name = fmt::format("depthmap_pointcloud_{}{}{}", inputType, channels, flip ? "_flip" : "");

    cv::ocl::Kernel kernel =
        ocl_img_processor::kernel("lut_pointcloud", processor.program(name, ocl_source_lut_pointcloud, options));
    // Only the depth argument carries sizes; the ray table and destination pass without them and
    // rely on the equal-size checks in lut_pointcloud.
    kernel.args(cv::ocl::KernelArg::ReadOnly(depth), cv::ocl::KernelArg::ReadOnlyNoSize(rays),
                cv::ocl::KernelArg::WriteOnlyNoSize(dst), origin.x(), origin.y(), origin.z());
    runKernel(kernel, static_cast<size_t>(depth.cols), static_cast<size_t>(depth.rows), "lut_pointcloud");
}

} // namespace

std::string ocl_compiler_missing(std::string_view vendor, std::string_view device)
{
    // Control characters in the names the OpenCL runtime reports are escaped, so they do not pass
    // into the message raw.
    return fmt::format("OpenCL compiler not available for {} {}", utility::escapeControlCharacters(vendor),
                       utility::escapeControlCharacters(device));
}

// With `enable` false or OpenCL off on this thread, no device is queried and construction cannot
// throw.
ocl_img_processor::ocl_img_processor(bool enable) : programs_(8)
{
    programs_.max_load_factor(1.0f);
    if (!enable || !cv::ocl::useOpenCL())
        return;
    const cv::ocl::Device& device = cv::ocl::Device::getDefault();
    if (!compilerAvailable(device))
        throw std::runtime_error(ocl_compiler_missing(device.vendorName(), device.name()));
    // A non-zero double-precision capability lets 64F gamma run on OpenCL; without it, 64F gamma
    // takes the CPU path.
    doubleSupported_ = device.doubleFPConfig() > 0;
}

ocl_img_processor& ocl_img_processor::operator=(ocl_img_processor&& other)
{
    // The self-move guard is needed because locking the same mutex twice in one scoped_lock would
    // deadlock.
    if (this == &other)
        return *this;
    // Locks one, tries the other, and on failure backs off and starts with the other.
    std::scoped_lock both(cacheLock_, other.cacheLock_);
    doubleSupported_ = other.doubleSupported_;
    // Clearing before the swap leaves `other` with an empty cache while this object takes over its
    // programs.
    programs_.clear();
    programs_.swap(other.programs_);
    return *this;
}

cv::ocl::Program ocl_img_processor::program(const std::string& name, std::string_view source,
                                            const std::string& options)
{
    {
        std::shared_lock lock(cacheLock_);
        // Returns a copy of the cached handle while the read lock is still held.
        if (const auto found = programs_.find(name); found != programs_.end())
            return found->second;
    }
    // Compiled without the lock: a long build must not stall the other stages' lookups.
    const cv::ocl::ProgramSource code("kx.oriel", name, std::string{source}, "");
    cv::String message;
    cv::ocl::Program compiled(code, options, message);
    // A non-empty build log also counts as failure, so a program whose build produced any message
    // is refused.
    if (compiled.ptr() == nullptr || !message.empty())
        throw std::invalid_argument("failed compile OpenCL program: " + name);

    std::unique_lock lock(cacheLock_);
    // A program that another thread cached meanwhile stays.
    return programs_.try_emplace(name, std::move(compiled)).first->second;
}

cv::ocl::Kernel ocl_img_processor::kernel(const char* name, const cv::ocl::Program& program)
{
    cv::ocl::Kernel made(name, program);
    // Both an empty kernel and a null native handle mean the kernel name was not found in the
    // program or creation failed.
    if (made.empty() || made.ptr() == nullptr)
        throw std::invalid_argument(fmt::format("failed to create OpenCL kernel: {}", name));
    return made;
}

template <class Input, int Range, int FullRange>
void ocl_img_processor::image_gamma(const cv::UMatmeta& src, cv::UMat& dst, float exponent)
{
    const cv::UMat& in = src.image;
    constexpr int inputType = cv::DataType<Input>::type;
    requireType(in, in.type() == inputType, "image_gamma", "source", cv::typeToString(inputType).c_str());
    const int d = dst.depth();
    requireType(dst, dst.channels() == 1 && (d == CV_8U || d == CV_32S || d == CV_32F || d == CV_64F),
                "image_gamma", "destination", "one channel of 8U, 32S, 32F or 64F");
    requireSize(dst, in, "image_gamma", "destination", "source");
    // An empty source passes the size check only with an empty destination, and then nothing is
    // done.
    if (in.empty())
        return;

    // NaN is not 0: it takes the path below and gives 0 in integer outputs.
    if (exponent == 0.f) {
        // An exponent of 0 means a plain rescale, not pow(x, 0) = 1. 8U is scaled by 255/Range
        // (13500 gives 255, with saturation above), 32S keeps the value, and floats are scaled by
        // 1/Range.
        const double scale = d == CV_8U ? 255.0 / Range : d == CV_32S ? 1.0 : 1.0 / Range;
        in.convertTo(dst, d, scale, 0);
        return;
    }
    const bool needDouble = in.depth() == CV_64F || d == CV_64F;
    // OpenCL is used only when this thread's switch is on, doubles are supported if needed, and
    // both images split into aligned groups of eight; otherwise the CPU path runs.
    const bool opencl = cv::ocl::useOpenCL() && (!needDouble || doubleSupported_) &&
                        splitsIntoGroupsOfEight(in) && splitsIntoGroupsOfEight(dst);
    if (opencl)
        gammaOpencl<Input, Range, FullRange>(*this, in, dst, exponent, needDouble);
    else
        gammaCpu<Input, Range, FullRange>(in, dst, exponent);
}

template <class Input>
void ocl_img_processor::lut_pointcloud(const cv::UMatmeta& depth, const cv::UMat& rays, cv::UMat& dst,
                                       const Eigen::Vector3f& origin, bool flip)
{
    const cv::UMat& z = depth.image;
    constexpr int inputType = cv::DataType<Input>::type;
    requireType(z, z.type() == inputType, "lut_pointcloud", "depth", cv::typeToString(inputType).c_str());
    requireType(rays, rays.type() == CV_32FC3, "lut_pointcloud", "ray table", "CV_32FC3");
    requireType(dst, dst.type() == CV_32FC3 || dst.type() == CV_32FC4, "lut_pointcloud", "destination",
                "CV_32FC3 or CV_32FC4");
    requireSize(rays, z, "lut_pointcloud", "ray table", "depth");
    requireSize(dst, z, "lut_pointcloud", "destination", "depth");
    if (z.empty())
        return;

    // Unlike gamma, there is no alignment or double check: the per-thread switch alone picks the
    // path.
    if (cv::ocl::useOpenCL())
        pointCloudOpencl<Input>(*this, z, rays, dst, origin, flip);
    else
        pointCloudCpu<Input>(z, rays, dst, origin, flip);
}

// Only these template arguments are compiled here, so any other instantiation of either operation
// fails to link.
template void ocl_img_processor::image_gamma<unsigned short, 13500, 65535>(const cv::UMatmeta&, cv::UMat&, float);
template void ocl_img_processor::lut_pointcloud<unsigned short>(const cv::UMatmeta&, const cv::UMat&, cv::UMat&,
                                                                const Eigen::Vector3f&, bool);

} // namespace kx::media
