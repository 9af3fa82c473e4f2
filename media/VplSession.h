// A session of the media runtime that the oneVPL dispatcher finds, with its decoder.
#pragma once

#include "media/MediaSession.h"

namespace kx::media {

// MFXInitEx through the dispatcher; the session when it succeeds.
OpenedSession openVplSession(const mfxInitParam& parameters);

} // namespace kx::media
