/*
 * Derives the daily confirmation code a user must type before a firmware update, builds the full
 * agreement from it, and explains in words why a typed agreement does not match. consentDay turns
 * a clock reading into the day that confirmationCode hashes with the camera, kind and version
 * texts. agreementText and agreementMismatch both lay out the acknowledgement, agreementSign and
 * code in that same order.
 */
#include "external/FirmwareConsent.h"

#include "utility/CryptoHashProvider.h"
#include "utility/Errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <ratio>
#include <string>
#include <vector>

namespace kx {
namespace {

constexpr std::size_t codeLength = 8;
// 10,000,000 ticks per second times 86,400 seconds per day.
constexpr std::int64_t ticksPerDay = 864000000000;

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

} // namespace

std::int32_t consentDay(std::chrono::system_clock::time_point utc)
{
    const std::int64_t ticks = std::chrono::duration_cast<Ticks>(utc.time_since_epoch()).count();
    // Integer division drops the part of the day that has passed: 1,296,000,000,000 ticks, a day
    // and a half, gives day 1.
    return static_cast<std::int32_t>(ticks / ticksPerDay);
}

std::string confirmationCode(const ConsentInputs& inputs)
{
    // One error is built up front and thrown from each failing step, so every hash failure reports
    // the same message.
    const HashError failed("Firmware update not started");
    CryptoHashProvider hash("SHA1");
    if (hash.digestLength() == 0)
        throw failed;
    // Numbers are fed as decimal text, so a day of 20000 adds the five characters 2, 0, 0, 0, 0 to
    // the hash.
    const std::string maxVersion = fmt::format("{}", inputs.maxVersion);
    const std::string day = fmt::format("{}", inputs.day);
    for (const std::string_view part : {inputs.id, inputs.kind, firmwareAcknowledgement, std::string_view("kx.oriel"),
                                        inputs.versionText, std::string_view(maxVersion), std::string_view(day)})
        if (!hash.hashData(part))
            throw failed;
    std::vector<std::uint8_t> digest(hash.digestLength());
    if (!hash.finishHash(digest))
        throw failed;
    std::string hex;
    for (const std::uint8_t byte : digest)
        hex += fmt::format("{:02x}", byte);
    // A SHA-1 digest gives 40 hex digits, of which the first 8 are kept; substr would return all
    // of a shorter string unchanged.
    return hex.substr(0, codeLength);
}

std::string agreementText(std::string_view code)
{
    return fmt::format("{}{}{}", firmwareAcknowledgement, agreementSign, code);
}

std::string_view agreementMismatch(std::string_view given, std::string_view code)
{
    if (!given.starts_with(firmwareAcknowledgement))
        return "its sentence differs from the one quoted";
    const std::string_view rest = given.substr(firmwareAcknowledgement.size());
    // The sentence alone, or with " ESIGN" and the code left outside the quotes.
    if (rest.empty() || rest == agreementSign || rest == agreementSign.substr(0, agreementSign.size() - 1))
        return "its code is missing";
    if (!rest.starts_with(agreementSign))
        return "\" ESIGN \" and the code must follow the sentence";
    const std::string_view typed = rest.substr(agreementSign.size());
    // A right code with extra characters after it, such as a trailing space, is caught here; the
    // length test below would otherwise report it as a different code.
    if (typed.size() > code.size() && typed.starts_with(code))
        return "something follows its code";
    // Text of the right length made only of lower-case hex digits is taken for a real code from
    // another day, camera, kind or build, so the message names those inputs instead of a typo.
    const bool codeLike = typed.size() == code.size() && std::all_of(typed.begin(), typed.end(), [](char c) {
                              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                          });
    if (codeLike)
        return "its code is not today's for this camera and kind: the code changes every day at 00:00 UTC and with "
               "each build and Max version";
    return "its code differs from the one quoted";
}

} // namespace kx
