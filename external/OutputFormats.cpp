/*
 * Builds the Jitter matrix info for each output from OutputFormats, and picks the OpenCV element
 * type each output's frames are converted to. outputInfos starts every info at the host's default
 * and overwrites only the outputs that are on. Sizes come from alignedSize, so aligned outputs
 * share one camera's size. outputElementType reads the depth and infrared types back from a built
 * info, and the colour and point-cloud types from the formats.
 */
#include "external/OutputFormats.h"

namespace kx {
namespace {

// The size every output of a camera takes: its own, or the one camera all are aligned to.
cv::Size alignedSize(const OutputFormats& f, cv::Size own)
{
    switch (f.align) {
    case 0:
        return own;
    case 1:
        return f.depthSize;
    default:
        return f.colorSize;
    }
}

void describe(t_jit_matrix_info& info, cv::Size size, long planes, t_symbol* type)
{
    info.dimcount = 2;
    info.dim[0] = size.width;
    info.dim[1] = size.height;
    info.planecount = planes;
    info.type = type;
}

int colorChannels(media::FourCC format)
{
    if (format == media::fourcc::none)
        return 1;
    if (format == media::fourcc::uyvy)
        return 2;
    if (format == media::fourcc::rgb)
        return 3;
    return 4;
}

} // namespace

std::vector<t_jit_matrix_info> outputInfos(const OutputFormats& f)
{
    std::vector<t_jit_matrix_info> infos(f.outputCount);
    for (auto& info : infos)
        if (jit_matrix_info_default(&info) != JIT_ERR_NONE)
            return {};

    const cv::Size depth = alignedSize(f, f.depthSize);
    if (f.depthmap)
        describe(infos[depthOutput], depth, 1, f.depthType);
    if (f.colorFormat != media::fourcc::none) {
        // A UYVY cell holds two pixels in four planes.
        cv::Size color = alignedSize(f, f.colorSize);
        // For example, aligned colour of 1920x1080 in UYVY becomes a 960x1080 matrix with four
        // planes.
        if (f.colorFormat == media::fourcc::uyvy)
            color.width /= 2;
        describe(infos[colorOutput], color, f.colorFormat == media::fourcc::rgb ? 3 : 4, f.colorType);
    }
    if (f.irmap)
        describe(infos[irOutput], depth, 1, f.irType);
    if (f.playermap)
        describe(infos[playerOutput], depth, 1, _sym_long);
    // With an outputCount of 4 there is no point-cloud slot, so the count is checked before that
    // index is written.
    if (f.outputCount > pointcloudOutput && f.pointcloud != 0)
        describe(infos[pointcloudOutput], depth, f.pointcloud == 2 ? 4 : 3, _sym_float32);
    return infos;
}

int outputElementType(std::size_t index, const t_jit_matrix_info& info, const OutputFormats& f)
{
    switch (index) {
    case depthOutput:
        // Any depth type other than long or float32 maps to double.
        return info.type == _sym_long ? CV_32SC1 : info.type == _sym_float32 ? CV_32FC1 : CV_64FC1;
    case colorOutput:
        // The channels follow the FourCC: none gives 1, UYVY 2, RGB 3 and anything else 4. A char
        // type gives 8-bit elements and any other type gives float.
        return CV_MAKETYPE(f.colorType == _sym_char ? CV_8U : CV_32F, colorChannels(f.colorFormat));
    case irOutput:
        if (info.type == _sym_long)
            return CV_32SC1;
        if (info.type == _sym_float32)
            return CV_32FC1;
        return info.type == _sym_float64 ? CV_64FC1 : CV_8UC1;
    case playerOutput:
        return CV_32SC1;
    default:
        return f.pointcloud == 2 ? CV_32FC4 : CV_32FC3;
    }
}

} // namespace kx
