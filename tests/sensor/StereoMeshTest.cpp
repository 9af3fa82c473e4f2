// The rectification mesh: its shape for the mono sizes and where its samples point.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "SensorFixture.h"
#include "sensor/StereoMesh.h"

namespace {

using dai::CameraBoardSocket;

const kx::Sensor::CameraSockets sockets{CameraBoardSocket::CAM_A, CameraBoardSocket::CAM_B, CameraBoardSocket::CAM_C};

std::vector<float> floats(const std::vector<std::uint8_t>& bytes)
{
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

class StereoMeshTest : public kx::test::SimCalibration {};

TEST_F(StereoMeshTest, RowsAndSamplesFollowTheMonoSize)
{
    const auto handler = calibration("oakd");
    struct Case {
        int width, height;
        std::size_t rows, samples, floatsPerRow;
    } cases[] = {
        {640, 400, 26, 41, 82},
        {1280, 720, 46, 81, 162},
        {1280, 800, 51, 81, 162},
        // Odd widths pad each row with two zeros.
        {641, 400, 26, 41, 84},
        {17, 3, 1, 2, 6},
    };
    for (const auto& c : cases) {
        const auto what = std::to_string(c.width) + "x" + std::to_string(c.height);
        const auto mesh = kx::Sensor::stereoMesh(handler, sockets, c.width, c.height);
        ASSERT_EQ(mesh.left.size() % sizeof(float), 0u) << what;
        for (const auto& list : {floats(mesh.left), floats(mesh.right)}) {
            ASSERT_EQ(list.size(), c.rows * c.floatsPerRow) << what;
            if (c.floatsPerRow == 2 * c.samples)
                continue;
            for (std::size_t row = 0; row < c.rows; ++row) {
                EXPECT_EQ(list[row * c.floatsPerRow + 2 * c.samples], 0.0f) << what << " row " << row;
                EXPECT_EQ(list[row * c.floatsPerRow + 2 * c.samples + 1], 0.0f) << what << " row " << row;
            }
        }
    }
}

TEST_F(StereoMeshTest, SamplesPointAtTheirSourcePixels)
{
    // Without distortion the right camera is its own rectified camera: every sample maps to
    // itself, as (y, x), with the far edges sampled at the last row and column.
    const auto flat = calibration("oakd", [](daisim::DeviceSpec& s) { s.distortionFree = true; });
    const int width = 640, height = 400;
    const auto right = floats(kx::Sensor::stereoMesh(flat, sockets, width, height).right);
    const std::size_t samples = 41;
    for (std::size_t row = 0; row < 26; ++row) {
        for (std::size_t sample = 0; sample < samples; ++sample) {
            const float y = row == 25 ? height - 1 : static_cast<float>(row * 16);
            const float x = sample == 40 ? width - 1 : static_cast<float>(sample * 16);
            const std::size_t at = 2 * (row * samples + sample);
            ASSERT_NEAR(right[at], y, 1e-3f) << row << "," << sample;
            ASSERT_NEAR(right[at + 1], x, 1e-3f) << row << "," << sample;
        }
    }

    // The left camera is turned 0.25° about Y and has its own focal length, so its samples
    // lie elsewhere; lens distortion moves the right camera's corner samples too.
    const auto left = floats(kx::Sensor::stereoMesh(flat, sockets, width, height).left);
    ASSERT_EQ(left.size(), right.size());
    float largest = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        largest = std::max(largest, std::abs(left[i] - right[i]));
    EXPECT_GT(largest, 1.0f);
    const auto distorted = floats(kx::Sensor::stereoMesh(calibration("oakd"), sockets, width, height).right);
    EXPECT_GT(std::abs(distorted[0]) + std::abs(distorted[1]), 0.5f);
}

TEST_F(StereoMeshTest, RefusesBadSizesAndMatrices)
{
    const auto handler = calibration("oakd");
    for (const auto& [width, height] : {std::pair{0, 400}, std::pair{640, -1}}) {
        try {
            kx::Sensor::stereoMesh(handler, sockets, width, height);
            FAIL() << width << "x" << height;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid resolution depth " + std::to_string(width) + "x" + std::to_string(height));
        }
    }
    const auto flat = calibration("oakd", [](daisim::DeviceSpec& s) { s.faults.intrinsics2x3 = true; });
    try {
        kx::Sensor::stereoMesh(flat, sockets, 640, 400);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Input size does not match the specified matrix dimensions");
    }
}

} // namespace
