// Leaks the leak checker reports that are none.
//
// oneTBB keeps its arenas, their observer lists and its threads' records in memory of its own
// allocator (libtbbmalloc), which the leak checker does not read. An observer that stops
// observing leaves its list entry to the worker thread that notified it last, which frees it
// when it next walks the list or when the arena goes; a worker still parked at exit holds it
// from memory the checker cannot see, so a pipeline's thread observer is now and then
// reported as leaked.
//
// The inference runtime, loaded once and never unloaded, keeps a few small blocks of its own
// set-up to the end of the process without a pointer the checker finds.
//
// The OpenCL runtime (PoCL) leaks the compiler state of a kernel it builds for its cache; a
// program whose kernel cache is cold reports it at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:tbb::detail::r1::observe\n"
           "leak:libonnxruntime.so.1\n"
           "leak:libpocl.so\n";
}
