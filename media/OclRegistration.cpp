#include "media/OclRegistration.h"

#include <atomic>
#include <stdexcept>

namespace kx::media {
namespace {

ocl_object_key newKey() noexcept
{
    static std::atomic<ocl_object_key> next{1};
    return next.fetch_add(1);
}

} // namespace

ocl_registration::ocl_registration() : key_(newKey())
{
    ocl_registry_insert(key_);
}

ocl_registration::~ocl_registration()
{
    // Only a key already gone can fail here, and then nothing is left to release.
    try {
        ocl_registry_remove(key_);
    } catch (const std::runtime_error&) {
    }
}

} // namespace kx::media
