/*
 * Checks the resolution text parser on forms it accepts and rejects, then the depth and colour
 * tables that look a parsed size up. Each table accepts only its own rows and throws
 * std::invalid_argument for any other text, and each row carries a menu text and a legacy index.
 */
#include "external/MaxDepthSensor.h"

#include <gtest/gtest.h>

namespace {

TEST(Resolutions, ParserForms)
{
    using Size = std::optional<std::pair<std::int32_t, std::int32_t>>;
    // Read together, the rows accept x, X, *, whitespace or one dash between the numbers, leading
    // zeros and trailing text after whitespace. A number too large for 32 bits, a fraction, a
    // missing number or a line break in the trailing text rejects the whole text.
    const std::vector<std::pair<std::string, Size>> cases{
        {"640x400", Size{{640, 400}}},
        {"640X400", Size{{640, 400}}},
        {"640*400", Size{{640, 400}}},
        {"640 400", Size{{640, 400}}},
        {"1920x1080 (Full HD 16:9)", Size{{1920, 1080}}},
        {"-1x-2", Size{{-1, -2}}},
        {"640.400", std::nullopt},
        {"640x", std::nullopt},
        {"x400", std::nullopt},
        {"640x400x", std::nullopt},
        {"640xx400", std::nullopt},
        {"99999999999x1", std::nullopt},
        {"640.5x400", std::nullopt},
        {"", std::nullopt},
        {"640x400\t", Size{{640, 400}}},
        {"640x400 line\nbreak", std::nullopt},
        {"640\n400", Size{{640, 400}}},
        {"640-400", Size{{640, 400}}},
        {"640--400", Size{{640, -400}}},
        {"--640x400", std::nullopt},
        {"640x400 (" + std::string(50000, 'a') + ")", Size{{640, 400}}},
        {std::string(50000, '1') + "x400", std::nullopt},
        {"640x" + std::string(50000, '0') + "400", Size{{640, 400}}},
    };
    // The text is printed in quotes so that an empty case, or one ending in whitespace, can be
    // told apart in a failure.
    for (const auto& [text, size] : cases)
        EXPECT_EQ(MaxDepthSensor::parseResolution(text), size) << '"' << text << '"';
}

TEST(Resolutions, TablesAcceptTheirOwnSizesOnly)
{
    EXPECT_EQ(MaxDepthSensor::parseDepthResolution("640x400 (VGA 16:10)").sensorResolution, 2);
    EXPECT_EQ(MaxDepthSensor::parseColorResolution("3840*2160").name, std::string{"4K UHD 16:9"});
    try {
        MaxDepthSensor::parseDepthResolution("1920x1080");
        // Reached only if the depth lookup returns instead of throwing.
        FAIL() << "a colour size is no depth size";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid resolution 1920x1080");
    }
    EXPECT_THROW(MaxDepthSensor::parseColorResolution("640.400"), std::invalid_argument);
}

TEST(Resolutions, MenuTextsAndLegacyIndex)
{
    EXPECT_EQ(kx::colorResolutions[2].menuText(), "1920x1080 (Full HD 16:9)");
    EXPECT_EQ(kx::colorResolutions[2].legacyIndex, 5);
    for (const auto& row : kx::depthResolutions)
        EXPECT_EQ(row.legacyIndex, -1);
}

} // namespace
