// An infrared image simulated from a colour image and its depth: the reflected light falls
// with distance, so each pixel's grey level is scaled by k and divided by depth^n.
//
//   bgra     8-bit BGRA pixels, width * height, packed rows
//   depth    16-bit depth values, same layout
//   ir       16-bit output, same layout
//   k        brightness of a white surface at depth 1
//   n        fall-off exponent (2 for a point light)
//
// A depth of 0 (no measurement) divides by zero; the saturating conversion turns the
// infinity into the brightest value and a NaN into 0, so no pixel is undefined.

__kernel void simulate_ir(__global const uchar4* bgra, __global const ushort* depth, __global ushort* ir,
                          int width, int height, float k, float n)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height)
        return;

    const int index = mad24(y, width, x);
    const float4 colour = convert_float4(bgra[index]) * (1.0f / 255.0f);
    // ITU-R BT.601 luma weights; BGRA order puts blue in s0 and red in s2.
    const float grey = 0.299f * colour.s2 + 0.587f * colour.s1 + 0.114f * colour.s0;
    const float falloff = powr((float)depth[index], n);
    ir[index] = convert_ushort_sat_rtz(grey * k / falloff);
}
