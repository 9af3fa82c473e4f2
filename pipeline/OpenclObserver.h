// Binds an object's OpenCL context on every thread that enters a task arena, so that the
// images its bodies make use the object's device. Observes from observe(true) until it goes.
#pragma once

#include "media/OclContexts.h"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <opencv2/core/ocl.hpp>

namespace kx::Sensor {

class OpenclObserver : public tbb::task_scheduler_observer {
public:
    OpenclObserver(tbb::task_arena& arena, media::ocl_object_key key) : tbb::task_scheduler_observer(arena), key_(key)
    {
    }
    ~OpenclObserver() override
    {
        if (is_observing())
            observe(false);
    }
    OpenclObserver(const OpenclObserver&) = delete;
    OpenclObserver& operator=(const OpenclObserver&) = delete;

    void on_scheduler_entry(bool) override
    {
        try {
            media::ocl_bind_device(key_);
        } catch (...) {
            // Nothing may escape into the scheduler; a thread left unbound computes on the
            // processor instead.
            cv::ocl::setUseOpenCL(false);
        }
    }
    void on_scheduler_exit(bool) override {}

private:
    media::ocl_object_key key_;
};

} // namespace kx::Sensor
