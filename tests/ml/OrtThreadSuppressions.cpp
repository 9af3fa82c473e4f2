// The inference runtime is not instrumented: ThreadSanitizer sees its allocations but not
// the atomics its thread pool and memory arena hand memory over with, and so reports the
// runtime's own hand-overs as races. Reports with a stack in the runtime are left out;
// races between accesses of our own code are still reported.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libonnxruntime.so.1\n";
}
