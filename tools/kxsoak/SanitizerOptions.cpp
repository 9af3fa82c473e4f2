// The soak's default options for the sanitizer runtimes, when it is built with them; the
// environment (ASAN_OPTIONS, UBSAN_OPTIONS) still overrides them. The first finding ends
// the run with the report.

// The runtime of g++ 12 misreads the dynamic thread-local storage that glibc 2.36 gives the
// OpenCL runtime's libraries when it intercepts __tls_get_addr, and the leak checker then
// crashes at exit; without the interception it checks, and finds nothing there.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// The inference runtime that the external loads at start-up keeps a small block of its
// environment's set-up to the end of the process without a pointer the checker finds.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libonnxruntime.so.1\n";
}
