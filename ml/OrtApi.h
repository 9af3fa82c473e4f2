// The inference runtime's own C++ wrapper, as every file of this layer includes it. The
// runtime library is loaded at first use rather than linked, so the wrapper must not ask
// the library for its interface while the program starts: the build defines
// ORT_API_MANUAL_INIT for every user of this layer, and the set-up hands the interface over.
#pragma once

#ifndef ORT_API_MANUAL_INIT
#error "ORT_API_MANUAL_INIT must be defined wherever the runtime's C++ wrapper is included"
#endif

#include <onnxruntime_cxx_api.h>
