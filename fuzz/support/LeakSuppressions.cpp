// Leaks the leak checker reports in every fuzz target that it cannot see are none.
//
// oneTBB keeps its arenas, their observer lists and its threads' records in memory of its own
// allocator (libtbbmalloc), which the leak checker does not read. An observer that stops
// observing leaves its list entry to the worker thread that notified it last, which frees it
// when it next walks the list or when the arena goes; a worker still parked at exit still
// holds it, from memory the checker cannot see.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:tbb::detail::r1::observe\n";
}
