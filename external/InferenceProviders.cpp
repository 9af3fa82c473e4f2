/*
 * Returns one empty list, built on the first call, whatever the set-up flag says.
 */
#include "external/InferenceProviders.h"

namespace kx {

const InferenceProviders& inferenceProviders(bool)
{
    static const InferenceProviders providers{};
    return providers;
}

} // namespace kx
