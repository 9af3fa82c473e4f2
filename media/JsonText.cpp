#include "media/JsonText.h"

#include "utility/Utf8Sequence.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kx::media {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr char digitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";

constexpr std::array<u32, 10> powersOfTen{1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

void writePair(char* out, u32 twoDigits)
{
    std::memcpy(out, digitPairs + 2 * twoDigits, 2);
}

// The decimal digits of a 32-bit number: 1 for 0.
int digitCount(u32 n)
{
    const int floor = ((32 - std::countl_zero(n | 1)) * 1233) >> 12; // bits times log10(2)
    return floor + (n >= powersOfTen[static_cast<std::size_t>(floor)] ? 1 : 0);
}

// The eight digits of n < 10^8, leading zeros included, as characters in the bytes of the
// result, the first in the lowest: each step splits every lane into two of half the width.
[[gnu::always_inline]] inline u64 eightDigits(u32 n)
{
    const u64 x = n;
    const u64 tenThousands = (x * 109951163) >> 40; // x / 10^4 for x < 10^8
    u64 lanes = tenThousands | ((x - tenThousands * 10000) << 32);
    const u64 hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007F; // each lane / 100
    lanes = hundreds | ((lanes - hundreds * 100) << 16);
    const u64 tens = ((lanes * 103) >> 10) & 0x000F000F000F000F; // each lane / 10
    lanes = tens | ((lanes - tens * 10) << 8);
    return lanes | 0x3030303030303030;
}

// The `count` digits of n, the first in the lowest byte; the bytes above them are zero.
[[gnu::always_inline]] inline u128 digitsOf(u32 n, int count)
{
    const u32 high = n / 100000000;
    const u128 text = (u128{eightDigits(n - high * 100000000)} << 16) | ('0' + high / 10) | (('0' + high % 10) << 8);
    return text >> (8 * (10 - count));
}

// Grisu2 (Loitsch, "Printing Floating-Point Numbers Quickly and Accurately with Integers",
// 2010) with the choices of the JSON library, so that the digits are its digits: 64-bit
// significands, products rounded half up, powers of ten cached every eighth decimal
// exponent, scaled exponents in [-60, -32], the boundaries narrowed by one unit each, and the
// last digit moved towards the value while that brings it closer.

// f * 2^e
struct Binary {
    u64 f;
    int e;
};

// The upper 64 bits of the product, rounded half up.
Binary multiply(Binary x, Binary y)
{
    const u128 product = static_cast<u128>(x.f) * y.f + (u128{1} << 63);
    return {static_cast<u64>(product >> 64), x.e + y.e + 64};
}

// 10^k rounded to a 64-bit significand f (2^63 <= f < 2^64) times 2^e.
struct CachedPower {
    u64 f;
    int e;
    int k;
};

constexpr std::array<CachedPower, 79> cachedPowers{{
    {0xAB70FE17C79AC6CA, -1060, -300}, {0xFF77B1FCBEBCDC4F, -1034, -292}, {0xBE5691EF416BD60C, -1007, -284},
    {0x8DD01FAD907FFC3C, -980, -276},  {0xD3515C2831559A83, -954, -268},  {0x9D71AC8FADA6C9B5, -927, -260},
    {0xEA9C227723EE8BCB, -901, -252},  {0xAECC49914078536D, -874, -244},  {0x823C12795DB6CE57, -847, -236},
    {0xC21094364DFB5637, -821, -228},  {0x9096EA6F3848984F, -794, -220},  {0xD77485CB25823AC7, -768, -212},
    {0xA086CFCD97BF97F4, -741, -204},  {0xEF340A98172AACE5, -715, -196},  {0xB23867FB2A35B28E, -688, -188},
    {0x84C8D4DFD2C63F3B, -661, -180},  {0xC5DD44271AD3CDBA, -635, -172},  {0x936B9FCEBB25C996, -608, -164},
    {0xDBAC6C247D62A584, -582, -156},  {0xA3AB66580D5FDAF6, -555, -148},  {0xF3E2F893DEC3F126, -529, -140},
    {0xB5B5ADA8AAFF80B8, -502, -132},  {0x87625F056C7C4A8B, -475, -124},  {0xC9BCFF6034C13053, -449, -116},
    {0x964E858C91BA2655, -422, -108},  {0xDFF9772470297EBD, -396, -100},  {0xA6DFBD9FB8E5B88F, -369, -92},
    {0xF8A95FCF88747D94, -343, -84},   {0xB94470938FA89BCF, -316, -76},   {0x8A08F0F8BF0F156B, -289, -68},
    {0xCDB02555653131B6, -263, -60},   {0x993FE2C6D07B7FAC, -236, -52},   {0xE45C10C42A2B3B06, -210, -44},
    {0xAA242499697392D3, -183, -36},   {0xFD87B5F28300CA0E, -157, -28},   {0xBCE5086492111AEB, -130, -20},
    {0x8CBCCC096F5088CC, -103, -12},   {0xD1B71758E219652C, -77, -4},     {0x9C40000000000000, -50, 4},
    {0xE8D4A51000000000, -24, 12},     {0xAD78EBC5AC620000, 3, 20},       {0x813F3978F8940984, 30, 28},
    {0xC097CE7BC90715B3, 56, 36},      {0x8F7E32CE7BEA5C70, 83, 44},      {0xD5D238A4ABE98068, 109, 52},
    {0x9F4F2726179A2245, 136, 60},     {0xED63A231D4C4FB27, 162, 68},     {0xB0DE65388CC8ADA8, 189, 76},
    {0x83C7088E1AAB65DB, 216, 84},     {0xC45D1DF942711D9A, 242, 92},     {0x924D692CA61BE758, 269, 100},
    {0xDA01EE641A708DEA, 295, 108},    {0xA26DA3999AEF774A, 322, 116},    {0xF209787BB47D6B85, 348, 124},
    {0xB454E4A179DD1877, 375, 132},    {0x865B86925B9BC5C2, 402, 140},    {0xC83553C5C8965D3D, 428, 148},
    {0x952AB45CFA97A0B3, 455, 156},    {0xDE469FBD99A05FE3, 481, 164},    {0xA59BC234DB398C25, 508, 172},
    {0xF6C69A72A3989F5C, 534, 180},    {0xB7DCBF5354E9BECE, 561, 188},    {0x88FCF317F22241E2, 588, 196},
    {0xCC20CE9BD35C78A5, 614, 204},    {0x98165AF37B2153DF, 641, 212},    {0xE2A0B5DC971F303A, 667, 220},
    {0xA8D9D1535CE3B396, 694, 228},    {0xFB9B7CD9A4A7443C, 720, 236},    {0xBB764C4CA7A44410, 747, 244},
    {0x8BAB8EEFB6409C1A, 774, 252},    {0xD01FEF10A657842C, 800, 260},    {0x9B10A4E5E9913129, 827, 268},
    {0xE7109BFBA19C0C9D, 853, 276},    {0xAC2820D9623BF429, 880, 284},    {0x80444B5E7AA7CF85, 907, 292},
    {0xBF21E44003ACDD2D, 933, 300},    {0x8E679C2F5E44FF8F, 960, 308},    {0xD433179D9C8CB841, 986, 316},
    {0x9E19DB92B4E31BA9, 1013, 324},
}};

// The cached power that scales a number of binary exponent e into [-60, -32].
const CachedPower& cachedPowerFor(int e)
{
    const int f = -60 - e - 1;
    const int k = (f * 78913) / (1 << 18) + static_cast<int>(f > 0); // ceil(f * log10(2))
    return cachedPowers[static_cast<std::size_t>((300 + k + 7) / 8)];
}

// Moves the last digit down while that brings the number closer to the value.
void roundTowardsValue(char* last, u64 distance, u64 delta, u64 rest, u64 unit)
{
    while (rest < distance && delta - rest >= unit &&
           (rest + unit < distance || distance - rest > rest + unit - distance)) {
        --*last;
        rest += unit;
    }
}

char* writeExponent(char* out, int exponent)
{
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const u32 size = static_cast<u32>(exponent < 0 ? -exponent : exponent);
    if (size >= 100) {
        *out++ = static_cast<char>('0' + size / 100);
        writePair(out, size % 100);
    } else {
        writePair(out, size);
    }
    return out + 2;
}

// The upper boundary scaled by a cached power of ten to `integral` + `fraction` / 2^shift,
// `delta` above the lower one and `distance` above the value. Its digits are written up to
// the first that leaves the number within delta of it, the last then moved towards the
// value; the number is those digits times 10^(k + the digits after the integral ones).
struct Scaled {
    u32 integral;
    u64 fraction;
    u64 delta;
    u64 distance;
    int shift;
    int k;
};

// Where the digits of a number whose point falls after the integral ones go, when that
// place is known before the digits are: plainly when the point falls within the first
// fifteen places, as 0.000ddd below one, else as d.ddde+x.
class Placement {
public:
    Placement(char* out, int count, int k)
        : digits_(out), point_(count + k), plain_(0 < point_ && point_ <= 15), split_(plain_ ? point_ : 1)
    {
        if (-4 < point_ && point_ <= 0) {
            std::memcpy(out, "0.0000", 6);
            digits_ = out + 2 - point_;
            split_ = noSplit;
        }
    }

    // Where digit i goes: one place further from the point's on.
    char* at(int i) const { return digits_ + i + (i >= split_ ? 1 : 0); }

    // Stores the characters of `text` (the first in the lowest byte) as digits i on, all
    // sixteen: those beyond the digits are overwritten by the digits that follow, or lie
    // beyond the end.
    void store(int i, u128 text) const
    {
        std::memcpy(at(i), &text, sizeof text);
        if (i < split_ && split_ < i + 16 && split_ != noSplit) {
            text >>= 8 * (split_ - i);
            std::memcpy(at(split_), &text, sizeof text);
        }
    }

    // The point, and the zeros, ".0" or exponent the number needs after `length` digits;
    // the end of the text.
    char* finish(int length) const
    {
        if (split_ == noSplit)
            return digits_ + length;
        if (plain_ && length > point_) {
            digits_[point_] = '.';
            return digits_ + length + 1;
        }
        if (plain_) {
            std::memset(digits_ + length, '0', 16);
            digits_[point_] = '.';
            digits_[point_ + 1] = '0';
            return digits_ + point_ + 2;
        }
        digits_[1] = '.';
        return writeExponent(digits_ + length + 1, point_ - 1);
    }

private:
    static constexpr int noSplit = 64;
    char* digits_;
    int point_; // the digits before the point
    bool plain_;
    int split_;
};

// A fraction beyond delta: every integral digit is needed, and the point falls after the
// same digit however many follow, so each digit is written where it stays. Digit by digit.
char* writeFractionalStepwise(char* out, Scaled s)
{
    const u64 one = u64{1} << s.shift;
    const int count = digitCount(s.integral);
    const Placement place(out, count, s.k);
    place.store(0, digitsOf(s.integral, count));
    int length = count;
    for (;;) {
        s.fraction *= 10;
        *place.at(length++) = static_cast<char>('0' + (s.fraction >> s.shift));
        s.fraction &= one - 1;
        s.delta *= 10;
        s.distance *= 10;
        if (s.fraction <= s.delta)
            break;
    }
    roundTowardsValue(place.at(length - 1), s.distance, s.delta, s.fraction, one);
    return place.finish(length);
}

// The same at once: sixteen digits of the fraction are one product, and where they end and
// how far the last moves follow from delta without a loop. After m digits the remainder is
// F * 10^m mod 2^shift, and the digits stop at the first m where it is within delta * 10^m:
// surely at m0, the first m with delta * 10^m >= 2^shift; at m0 - 1 when the remainder
// there is within; earlier only where the digits up to m0 - 1 are zeros (the remainder then
// grows tenfold with delta), which is left to the stepwise writer.
char* writeFractional(char* out, Scaled s)
{
    static constexpr std::array<u64, 17> tens{1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                              1000000000, 10000000000, 100000000000, 1000000000000,
                                              10000000000000, 100000000000000, 1000000000000000,
                                              10000000000000000};
    const auto ten = [](int m) { return tens[static_cast<std::size_t>(m)]; };
    const u64 one = u64{1} << s.shift;
    const u64 mask = one - 1;
    // delta < 2^bits: 10^estimate < 2^(shift - bits + 1), so m0 is estimate + 1 or + 2.
    const int bits = 64 - std::countl_zero(s.delta);
    const int estimate = ((s.shift - bits) * 1233) >> 12;
    const int m0 = estimate + 2 - (s.delta * ten(estimate + 1) >= one ? 1 : 0);
    if (m0 > 16)
        return writeFractionalStepwise(out, s);
    const auto remainder = [&](int m) { return (s.fraction * ten(m)) & mask; };
    // Evaluated whole, without a branch: it holds for four numbers in ten.
    const bool early = (m0 >= 2) & (remainder(m0 - 1) <= s.delta * ten(m0 - 1));
    const u64 sixteen = static_cast<u64>((static_cast<u128>(s.fraction) * ten(16)) >> s.shift);
    const u64 firstEight = sixteen / 100000000;
    const u128 fraction = u128{eightDigits(static_cast<u32>(firstEight))} |
                          (u128{eightDigits(static_cast<u32>(sixteen - firstEight * 100000000))} << 64);
    const char beforeEarly = static_cast<char>(fraction >> (8 * std::max(m0 - 2, 0))); // digit m0 - 1
    if (early & (m0 >= 3) & (beforeEarly == '0'))
        return writeFractionalStepwise(out, s);
    const int m = m0 - (early ? 1 : 0);
    const u64 rest = remainder(m);
    const u64 delta = s.delta * ten(m);
    const u64 distance = s.distance * ten(m);
    // The last digit moves down while it stays within delta and comes closer to the value,
    // by whole units of 2^shift: as roundTowardsValue would, counted.
    const u64 half = one >> 1;
    const u64 closer = distance > rest + half ? (distance - rest - half + mask) >> s.shift : 0;
    const u64 within = (delta - rest) >> s.shift;

    const int count = digitCount(s.integral);
    const Placement place(out, count, s.k);
    place.store(0, digitsOf(s.integral, count));
    place.store(count, fraction);
    const int length = count + m;
    *place.at(length - 1) -= static_cast<char>(std::min(closer, within));
    return place.finish(length);
}

// The rarer case, a fraction within delta: the digits end among the integral ones, and the
// point's place is known only then.
char* writeIntegral(char* out, Scaled s)
{
    const int count = digitCount(s.integral);
    u32 unit = powersOfTen[static_cast<std::size_t>(count - 1)];
    int length = 0;
    int exponent = s.k;
    for (int left = count; left > 0; --left, unit /= 10) {
        out[length++] = static_cast<char>('0' + s.integral / unit);
        s.integral %= unit;
        const u64 rest = (u64{s.integral} << s.shift) + s.fraction;
        if (rest <= s.delta) {
            exponent += left - 1;
            roundTowardsValue(out + length - 1, s.distance, s.delta, rest, u64{unit} << s.shift);
            break;
        }
    }
    const int point = length + exponent;
    const auto size = [](int n) { return static_cast<std::size_t>(n); };
    if (length <= point && point <= 15) {
        std::memset(out + length, '0', size(point - length));
        out[point] = '.';
        out[point + 1] = '0';
        return out + point + 2;
    }
    if (0 < point && point <= 15) {
        std::memmove(out + point + 1, out + point, size(length - point));
        out[point] = '.';
        return out + length + 1;
    }
    if (-4 < point && point <= 0) {
        std::memmove(out + 2 - point, out, size(length));
        out[0] = '0';
        out[1] = '.';
        std::memset(out + 2, '0', size(-point));
        return out + 2 - point + length;
    }
    if (length > 1) {
        std::memmove(out + 2, out + 1, size(length - 1));
        out[1] = '.';
    }
    return writeExponent(out + length + (length > 1 ? 1 : 0), point - 1);
}

} // namespace

char* writeJsonNumber(char* out, double value) noexcept
{
    const u64 bits = std::bit_cast<u64>(value);
    const u64 biased = (bits >> 52) & 0x7FF;
    const u64 fraction = bits & ((u64{1} << 52) - 1);
    if (biased == 0x7FF) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    if ((bits >> 63) != 0)
        *out++ = '-';
    if (biased == 0 && fraction == 0) {
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    const Binary v = biased == 0 ? Binary{fraction, -1074}
                                 : Binary{fraction | (u64{1} << 52), static_cast<int>(biased) - 1075};
    // The boundaries halfway to the neighbours; the lower one is nearer at a power of two.
    Binary upper{2 * v.f + 1, v.e - 1};
    const int upperShift = std::countl_zero(upper.f);
    upper = {upper.f << upperShift, upper.e - upperShift};
    const bool lowerIsNearer = fraction == 0 && biased > 1;
    const Binary lower = lowerIsNearer ? Binary{4 * v.f - 1, v.e - 2} : Binary{2 * v.f - 1, v.e - 1};
    const Binary lowerScaled{lower.f << (lower.e - upper.e), upper.e};
    const int valueShift = std::countl_zero(v.f);

    const CachedPower& power = cachedPowerFor(upper.e);
    const Binary c{power.f, power.e};
    const Binary w = multiply({v.f << valueShift, v.e - valueShift}, c);
    const Binary wLower = multiply(lowerScaled, c);
    const Binary wUpper = multiply(upper, c);
    // Narrowed by one unit each, for the error of the products.
    const u64 upperBound = wUpper.f - 1;
    const u64 lowerBound = wLower.f + 1;
    const int shift = -wUpper.e;
    const Scaled scaled{static_cast<u32>(upperBound >> shift), upperBound & ((u64{1} << shift) - 1),
                        upperBound - lowerBound, upperBound - w.f, shift, -power.k};
    return scaled.fraction > scaled.delta ? writeFractional(out, scaled) : writeIntegral(out, scaled);
}

char* writeJsonNumber(char* out, std::uint64_t value) noexcept
{
    char digits[20];
    char* start = digits + sizeof digits;
    while (value >= 100) {
        start -= 2;
        writePair(start, static_cast<u32>(value % 100));
        value /= 100;
    }
    if (value >= 10) {
        start -= 2;
        writePair(start, static_cast<u32>(value));
    } else {
        *--start = static_cast<char>('0' + value);
    }
    const std::size_t size = static_cast<std::size_t>(digits + sizeof digits - start);
    std::memcpy(out, start, size);
    return out + size;
}

char* writeJsonNumber(char* out, std::int64_t value) noexcept
{
    if (value >= 0)
        return writeJsonNumber(out, static_cast<u64>(value));
    *out++ = '-';
    return writeJsonNumber(out, u64{0} - static_cast<u64>(value));
}

void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            switch (byte) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                if (byte < 0x20) {
                    const char escaped[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                    out.append(escaped, sizeof escaped);
                } else {
                    out.push_back(static_cast<char>(byte));
                }
            }
            ++i;
            continue;
        }
        const utility::Utf8Sequence sequence = utility::utf8SequenceAt(text.substr(i));
        if (sequence.wellFormed)
            out.append(text.substr(i, sequence.length));
        else
            out.append(replacement); // the byte that broke the sequence is read again
        i += sequence.length;
    }
    out.push_back('"');
}

} // namespace kx::media
