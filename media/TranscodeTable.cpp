/*
 * Builds the two transcode tables, software and hardware-accelerated, each from a list of (source,
 * target, steps) rows keyed by transcodeKey. A step is a cvtColor code as a bare int, a conversion
 * function wrapped as Convert, or a decoder call wrapped as Decode, and multi-step rows chain them
 * so each step reads the previous step's output. Both tables are built on first use and then only
 * read.
 */
#include "media/TranscodeTable.h"

#include "media/JpegDecoding.h"
#include "media/Nv12Conversions.h"
#include "media/TranscodeSteps.h"
#include "media/UyvyConversions.h"

#include <opencv2/imgproc.hpp>

#include <initializer_list>
#include <utility>

namespace kx::media {

namespace {

using Convert = std::function<cv::UMatmeta(const cv::UMatmeta&)>;
using Decode = std::function<cv::UMatmeta(Decoder*, const cv::UMatmeta&)>;

// One table row before it is keyed: the steps that turn a frame of source into one of target.
struct Row {
    FourCC source;
    FourCC target;
    std::vector<TranscodeStep> steps;
};

TranscodeTable tableOf(std::initializer_list<Row> rows)
{
    TranscodeTable table;
    for (const auto& row : rows)
        table.emplace(transcodeKey(row.source, row.target), row.steps);
    return table;
}

TranscodeTable buildSoftwareTable()
{
    using namespace fourcc;
    // Wrapping a function in Convert makes it the single-frame function alternative of
    // TranscodeStep; the bare int codes in the rows become the cvtColor alternative.
    const Convert swap = swapBgraArgb;
    const Convert toUyvy = rgbToUyvy;
    const Convert planes = toPlanes;
    const Convert color = decodeJpegColor;
    const Convert to8Bit = depthTo8Bit;
    return tableOf({
        {nv12, argb, {Convert(nv12ToArgb)}},
        {nv12, uyvy, {Convert(nv12ToUyvy)}},
        {nv12, rgb, {Convert(nv12ToRgb)}},
        {nv12, rgba, {Convert(nv12ToRgba)}},
        {nv12, grey, {cv::COLOR_YUV2GRAY_420}},
        {nv12, bgra, {Convert(nv12ToBgra)}},
        {nv12, bgr, {Convert(nv12ToBgr)}},

        {bgra, argb, {swap}},
        {bgra, uyvy, {Convert(bgraToUyvy)}},
        {bgra, rgb, {cv::COLOR_BGRA2RGB}},
        {bgra, rgba, {cv::COLOR_BGRA2RGBA}},
        {bgra, grey, {cv::COLOR_BGRA2GRAY}},
        {bgra, bgr, {cv::COLOR_BGRA2BGR}},
        {bgra, nchw, {planes}},

        {bgr, argb, {cv::COLOR_BGR2BGRA, swap}},
        {bgr, uyvy, {Convert(bgrToUyvy)}},
        {bgr, rgb, {cv::COLOR_BGR2RGB}},
        {bgr, rgba, {cv::COLOR_BGR2RGBA}},
        {bgr, grey, {cv::COLOR_BGR2GRAY}},
        {bgr, bgra, {cv::COLOR_BGR2BGRA}},
        {bgr, nchw, {planes}},

        {rgb, argb, {cv::COLOR_RGB2BGRA, swap}},
        {rgb, uyvy, {toUyvy}},
        {rgb, rgba, {cv::COLOR_RGB2RGBA}},
        {rgb, grey, {cv::COLOR_RGB2GRAY}},
        {rgb, bgra, {cv::COLOR_RGB2BGRA}},
        {rgb, bgr, {cv::COLOR_RGB2BGR}},
        {rgb, nchw, {planes}},

        {argb, uyvy, {Convert(argbToRgb), toUyvy}},
        {argb, rgb, {Convert(argbToRgb)}},
        {argb, rgba, {Convert(argbToRgba)}},
        {argb, grey, {Convert(argbToRgb), cv::COLOR_RGB2GRAY}},
        {argb, bgra, {swap}},
        {argb, bgr, {Convert(argbToBgr)}},
        {argb, nchw, {planes}},

        {rgba, nchw, {planes}},
        {grey, nchw, {planes}},

        {yuy2, argb, {cv::COLOR_YUV2BGRA_YUY2, swap}},
        {yuy2, uyvy, {Convert(yuy2ToUyvy)}},
        {yuy2, rgb, {cv::COLOR_YUV2RGB_YUY2}},
        {yuy2, rgba, {cv::COLOR_YUV2RGBA_YUY2}},
        {yuy2, grey, {cv::COLOR_YUV2GRAY_YUY2}},
        {yuy2, bgra, {cv::COLOR_YUV2BGRA_YUY2}},
        {yuy2, bgr, {cv::COLOR_YUV2BGR_YUY2}},

        {uyvy, argb, {cv::COLOR_YUV2BGRA_UYVY, swap}},
        {uyvy, rgb, {cv::COLOR_YUV2RGB_UYVY}},
        {uyvy, rgba, {cv::COLOR_YUV2RGBA_UYVY}},
        {uyvy, grey, {cv::COLOR_YUV2GRAY_UYVY}},
        {uyvy, bgra, {cv::COLOR_YUV2BGRA_UYVY}},
        {uyvy, bgr, {cv::COLOR_YUV2BGR_UYVY}},

        {jpeg, argb, {color, cv::COLOR_BGR2BGRA, swap}},
        {jpeg, uyvy, {color, Convert(bgrToUyvy)}},
        {jpeg, rgb, {color, cv::COLOR_BGR2RGB}},
        {jpeg, rgba, {color, cv::COLOR_BGR2RGBA}},
        {jpeg, grey, {Convert(decodeJpegGrey)}},
        {jpeg, bgra, {color, cv::COLOR_BGR2BGRA}},
        {jpeg, bgr, {color}},

        // The colour steps read 8-bit samples: 16-bit depth is scaled down before them.
        {z16, argb, {cv::COLOR_GRAY2BGRA, swap}},
        {z16, uyvy, {to8Bit, cv::COLOR_GRAY2RGB, toUyvy}},
        {z16, rgb, {cv::COLOR_GRAY2RGB}},
        {z16, rgba, {cv::COLOR_GRAY2RGBA}},
        {z16, grey, {Convert(depthToFloat)}},
        {z16, bgra, {cv::COLOR_GRAY2BGRA}},
        {z16, bgr, {cv::COLOR_GRAY2BGR}},

        {y16, argb, {cv::COLOR_GRAY2BGRA, swap}},
        {y16, uyvy, {to8Bit, cv::COLOR_GRAY2RGB, toUyvy}},
        {y16, rgb, {cv::COLOR_GRAY2RGB}},
        {y16, rgba, {cv::COLOR_GRAY2RGBA}},
        {y16, grey, {Convert(depthToFloat)}},
        {y16, bgra, {cv::COLOR_GRAY2BGRA}},
        {y16, bgr, {cv::COLOR_GRAY2BGR}},
    });
}

TranscodeTable buildAcceleratedTable()
{
    using namespace fourcc;
    // Decode wraps these so they take the decoder alongside the frame, the third TranscodeStep
    // alternative.
    const Decode toBgra = decodeToBgra;
    const Decode toYuy2 = decodeToYuy2;
    return tableOf({
        {jpeg, bgra, {toBgra}},
        {jpeg, yuy2, {toYuy2}},
        {jpeg, argb, {toBgra, Convert(swapBgraArgb)}},
        {jpeg, uyvy, {toYuy2, Convert(yuy2ToUyvy)}},
        {jpeg, rgb, {toBgra, cv::COLOR_BGRA2RGB}},
        {jpeg, rgba, {toBgra, cv::COLOR_BGRA2RGBA}},
        {jpeg, grey, {toYuy2, cv::COLOR_YUV2GRAY_YUY2}},
        {jpeg, bgr, {toBgra, cv::COLOR_BGRA2BGR}},
    });
}

} // namespace

const TranscodeTable& softwareTranscodes()
{
    // Built on the first call, with thread-safe initialisation of the static local, then shared
    // read-only.
    static const TranscodeTable table = buildSoftwareTable();
    return table;
}

const TranscodeTable& acceleratedTranscodes()
{
    static const TranscodeTable table = buildAcceleratedTable();
    return table;
}

} // namespace kx::media
