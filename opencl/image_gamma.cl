// Infrared image to output image: each value is normalised by Range, raised to an exponent
// and scaled to the output type. One work item handles eight neighbouring pixels of a row,
// so the host passes the images as eight-channel rows and the width in groups of eight.
//
// Build options (all required):
//   InputType, OutputType   eight-wide vector types of the input and output pixels
//   NormType                eight-wide float type the arithmetic runs in
//   Range                   the input value that maps to 1.0
//   ConvertNorm             conversion from InputType to NormType, or noconvert
//   ConvertOutput           conversion from NormType to OutputType, rounding to even
//   OutputScale             the output value that 1.0 maps to; above 1 for integer outputs,
//                           which are clamped to 0 .. OutputScale
//   DOUBLE_CONFIG           defined when either image is double precision

#ifdef DOUBLE_CONFIG
#if defined(cl_khr_fp64)
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#elif defined(cl_amd_fp64)
#pragma OPENCL EXTENSION cl_amd_fp64 : enable
#else
#error "image_gamma: this device has no double precision"
#endif
#endif

// Lets ConvertNorm name no conversion when the input already has the arithmetic's type.
#define noconvert

__kernel void image_gamma(__global const uchar* src, int src_step, int src_offset, int rows, int cols,
                          __global uchar* dst, int dst_step, int dst_offset, float exponent)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    // The sizes passed, not the work size, which a runtime may round up.
    if (x >= cols || y >= rows)
        return;

    const int srcIndex = mad24(y, src_step, mad24(x, (int)sizeof(InputType), src_offset));
    const int dstIndex = mad24(y, dst_step, mad24(x, (int)sizeof(OutputType), dst_offset));

    const InputType value = *(__global const InputType*)(src + srcIndex);
    const NormType normalised = ConvertNorm(value) * (1.0f / Range);
    NormType raised = powr(normalised, (NormType)exponent) * OutputScale;
#if OutputScale > 1
    // Integer outputs: clamped while still floats, NaN to 0 (fmax takes the number), so that
    // the conversion is defined for every exponent, negative and NaN ones included.
    raised = fmin(fmax(raised, (NormType)0), (NormType)OutputScale);
#endif
    *(__global OutputType*)(dst + dstIndex) = ConvertOutput(raised);
}
