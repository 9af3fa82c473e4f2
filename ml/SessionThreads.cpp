#include "ml/SessionThreads.h"

#include <onnxruntime_session_options_config_keys.h>

namespace kx {

// By default each session makes pools of one thread per core, and their workers spin while
// they wait: a few sessions with small networks, run at a camera's rate, keep every core busy
// waiting and starve the host and the capture pipeline.
Ort::ThreadingOptions processThreadPools()
{
    Ort::ThreadingOptions threading;
    threading.SetGlobalSpinControl(0);
    return threading;
}

void useProcessThreadPools(Ort::SessionOptions& options)
{
    options.DisablePerSessionThreads();
    // What the pools' own spin control already says, kept with the session too.
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning, "0");
}

} // namespace kx
