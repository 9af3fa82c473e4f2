// An object's entry in the OpenCL registry for as long as the object lives.
#pragma once

#include "media/OclContexts.h"

namespace kx::media {

// Inserts the entry under a key of its own, made here and never reused, and removes it on
// destruction. The key does not follow the object's @name, so renaming the object neither
// leaves an entry behind nor loses the one it has.
class ocl_registration {
public:
    ocl_registration();
    ~ocl_registration();
    ocl_registration(const ocl_registration&) = delete;
    ocl_registration& operator=(const ocl_registration&) = delete;

    ocl_object_key key() const noexcept { return key_; }

private:
    ocl_object_key key_;
};

} // namespace kx::media
