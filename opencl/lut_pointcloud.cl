// Depth image to point cloud through a per-pixel ray table: point = depth * ray + origin.
// One work item handles one pixel.
//
// Build options:
//   INPUTTYPE        scalar type of the depth values (required)
//   OUTPUTCHANNELS   3 for (x, y, z) points, 4 for (x, y, z, 1) (required)
//   MEM_FLIP         when defined, the cloud is mirrored left to right: the point of depth
//                    column x lands in output column width - 1 - x

#if OUTPUTCHANNELS != 3 && OUTPUTCHANNELS != 4
#error "lut_pointcloud: OUTPUTCHANNELS must be 3 or 4"
#endif

__kernel void lut_pointcloud(__global const uchar* depth, int depth_step, int depth_offset, int rows, int cols,
                             __global const uchar* rays, int rays_step, int rays_offset,
                             __global uchar* dst, int dst_step, int dst_offset,
                             float translate_x, float translate_y, float translate_z)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    // The sizes passed, not the work size, which a runtime may round up.
    if (x >= cols || y >= rows)
        return;

    const float z = (float)*(__global const INPUTTYPE*)(depth + mad24(y, depth_step, depth_offset) +
                                                         x * (int)sizeof(INPUTTYPE));
    // Three packed floats per pixel: element alignment is all vload3 needs.
    const float3 ray = vload3(x, (__global const float*)(rays + mad24(y, rays_step, rays_offset)));
    const float3 coord = fma((float3)(z), ray, (float3)(translate_x, translate_y, translate_z));

#ifdef MEM_FLIP
    const int column = cols - 1 - x;
#else
    const int column = x;
#endif
    __global float* row = (__global float*)(dst + mad24(y, dst_step, dst_offset));
#if OUTPUTCHANNELS == 4
    vstore4((float4)(coord, 1.0f), column, row);
#else
    vstore3(coord, column, row);
#endif
}
