// The agreement a user types before a firmware update: the acknowledgement, " ESIGN ", and
// a confirmation code that binds the camera, the kind of update, this build, the host's
// version and the UTC day, so that an agreement never carries over to another of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

inline constexpr std::string_view firmwareAcknowledgement =
    "I acknowledge the risk, accept all consequences, and forfeit all claims with this action.";

struct ConsentInputs {
    std::string_view id;
    std::string_view kind;
    // The external's version as the banner shows it.
    std::string_view versionText;
    // The host's version number, as maxversion() gives it.
    std::int16_t maxVersion = 0;
    // The UTC day (consentDay).
    std::int32_t day = 0;
};

// Whole days since 1970-01-01 00:00 UTC, counted in 100-nanosecond ticks and truncated.
std::int32_t consentDay(std::chrono::system_clock::time_point utc);

// The first 8 lower-case hexadecimal digits of the SHA-1 of the id, the kind, the
// acknowledgement, "kx.oriel", the version text, the host version and the day (both in
// decimal), fed in that order without separators. A hash that cannot be made throws
// kx::HashError "Firmware update not started".
std::string confirmationCode(const ConsentInputs& inputs);

// What joins the acknowledgement and the code in an agreement.
inline constexpr std::string_view agreementSign = " ESIGN ";

// The acknowledgement, " ESIGN " and the code.
std::string agreementText(std::string_view code);

// Why `given` is not the agreement of `code`, in words for the user: the sentence differs,
// the code is missing, is followed by more, is another day's, and so on.
std::string_view agreementMismatch(std::string_view given, std::string_view code);

} // namespace kx
