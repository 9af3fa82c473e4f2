// The start-up banner: the external's name, version and platform, then the libraries it is
// built with and their licences.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The external's version as the banner shows it: the release and, after a '+', this
// build's tag. Throws when this build carries no build-id.
std::string versionText();

// One post-level console line per entry, without an owner. The inference runtime's line
// appears only with the version of the runtime that was loaded, the imaging kit's only when
// the image library reports using it. Throws when this build carries no build-id.
void postBanner(const std::optional<std::string>& inferenceRuntimeVersion);

// The version number in the image library's report of its imaging kit, such as
// "ippIP AVX2 (l9) 2021.8.0 (r0x7e208212)"; nothing for "disabled" or a text without one.
std::optional<std::string> imagingKitVersion(std::string_view reported);

} // namespace kx
