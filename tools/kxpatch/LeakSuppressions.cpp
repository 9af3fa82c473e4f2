// Leaks the leak checker reports that are none, when kxpatch is built with the sanitizers:
// the inference runtime that the external loads at start-up keeps a small block of its
// environment's set-up to the end of the process without a pointer the checker finds.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libonnxruntime.so.1\n";
}
