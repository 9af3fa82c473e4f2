// Pixel-format codes: four ASCII characters in 32 bits, first character in the lowest byte.
#pragma once

#include "media/ResetOnMove.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kx::media {

// The code of a name of up to four characters; short names are padded with blanks, so
// "RGB" is the code of "RGB ".
constexpr std::uint32_t fourccCode(std::string_view name)
{
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : ' ';
        code |= std::uint32_t{c} << (8 * i);
    }
    return code;
}

namespace detail {

struct FourCCEntry {
    std::uint32_t code;
    bool packed; // single plane, interleaved: a rectangle of pixels is a rectangle of the image
};

// Every code the system knows, in table order.
inline constexpr std::array<FourCCEntry, 27> fourccTable{{
    {fourccCode("NONE"), false}, {fourccCode("GREY"), true},  {fourccCode("Y16"), true},
    {fourccCode("Y16F"), true},  {fourccCode("Z16"), true},   {fourccCode("RGB"), true},
    {fourccCode("BGR"), true},   {fourccCode("ARGB"), true},  {fourccCode("RGBA"), true},
    {fourccCode("BGRA"), true},  {fourccCode("RGBP"), false}, {fourccCode("BGRP"), false},
    {fourccCode("I420"), false}, {fourccCode("NV12"), false}, {fourccCode("NV21"), false},
    {fourccCode("UYVY"), false}, {fourccCode("YUY2"), false}, {fourccCode("MJPG"), false},
    {fourccCode("JPEG"), false}, {fourccCode("RAW8"), true},  {fourccCode("RW16"), true},
    {fourccCode("RW3F"), true},  {fourccCode("RW4F"), true},  {fourccCode("NCHW"), false},
    {fourccCode("NHWC"), true},  {fourccCode("NC3D"), false}, {fourccCode("N3DC"), true},
}};

// The code's place in the table, or the table's size when it is not there. A place rather
// than a pointer: g++ 12 cannot evaluate an instrumented null test in a constant
// expression, as UndefinedBehaviorSanitizer makes it.
constexpr std::size_t fourccIndex(std::uint32_t code)
{
    std::size_t i = 0;
    while (i < fourccTable.size() && fourccTable[i].code != code)
        ++i;
    return i;
}

} // namespace detail

// A pixel format. It names a channel layout, not an element depth: a GREY frame may hold
// 8-bit or float samples. Moving from one leaves NONE behind.
class FourCC {
public:
    static constexpr std::uint32_t noneCode = fourccCode("NONE");

    constexpr FourCC() noexcept = default;
    // Validating: 0 and codes outside the table are refused ("invalid fourcc"); in a
    // constant expression that refusal is a compile error.
    constexpr explicit FourCC(std::uint32_t code) : code_(code)
    {
        if (code == 0 || detail::fourccIndex(code) == detail::fourccTable.size())
            throw std::invalid_argument("invalid fourcc");
    }
    constexpr std::uint32_t code() const noexcept { return code_.get(); }
    friend constexpr bool operator==(const FourCC&, const FourCC&) noexcept = default;

private:
    ResetOnMove<std::uint32_t, noneCode> code_;
};

// True for the single-plane interleaved layouts, where a crop, resize or rotation of the
// image is one of the picture.
constexpr bool isPacked(const FourCC& format)
{
    const std::size_t i = detail::fourccIndex(format.code());
    return i < detail::fourccTable.size() && detail::fourccTable[i].packed;
}

// The program's constants, one per table code.
namespace fourcc {
inline constexpr FourCC none{fourccCode("NONE")};
inline constexpr FourCC grey{fourccCode("GREY")};
inline constexpr FourCC y16{fourccCode("Y16")};
inline constexpr FourCC y16f{fourccCode("Y16F")};
inline constexpr FourCC z16{fourccCode("Z16")};
inline constexpr FourCC rgb{fourccCode("RGB")};
inline constexpr FourCC bgr{fourccCode("BGR")};
inline constexpr FourCC argb{fourccCode("ARGB")};
inline constexpr FourCC rgba{fourccCode("RGBA")};
inline constexpr FourCC bgra{fourccCode("BGRA")};
inline constexpr FourCC rgbp{fourccCode("RGBP")};
inline constexpr FourCC bgrp{fourccCode("BGRP")};
inline constexpr FourCC i420{fourccCode("I420")};
inline constexpr FourCC nv12{fourccCode("NV12")};
inline constexpr FourCC nv21{fourccCode("NV21")};
inline constexpr FourCC uyvy{fourccCode("UYVY")};
inline constexpr FourCC yuy2{fourccCode("YUY2")};
inline constexpr FourCC mjpg{fourccCode("MJPG")};
inline constexpr FourCC jpeg{fourccCode("JPEG")};
inline constexpr FourCC raw8{fourccCode("RAW8")};
inline constexpr FourCC rw16{fourccCode("RW16")};
inline constexpr FourCC rw3f{fourccCode("RW3F")};
inline constexpr FourCC rw4f{fourccCode("RW4F")};
inline constexpr FourCC nchw{fourccCode("NCHW")};
inline constexpr FourCC nhwc{fourccCode("NHWC")};
inline constexpr FourCC nc3d{fourccCode("NC3D")};
inline constexpr FourCC n3dc{fourccCode("N3DC")};
} // namespace fourcc

} // namespace kx::media

// In messages a format is its characters without trailing blanks, in lower case ("Z16 " is
// z16); format options are those of a string.
template <>
struct fmt::formatter<kx::media::FourCC> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(const kx::media::FourCC& format, FormatContext& ctx) const
    {
        std::array<char, 4> text{};
        std::size_t size = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto c = static_cast<unsigned char>(format.code() >> (8 * i));
            text[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (!isBlank(c))
                size = i + 1;
        }
        return fmt::formatter<std::string_view>::format(std::string_view(text.data(), size), ctx);
    }

private:
    // The white space of the C locale.
    static constexpr bool isBlank(unsigned char c)
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }
};
