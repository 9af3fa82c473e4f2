// Default options of the sanitizer runtimes, for every instrumented program; the environment
// (ASAN_OPTIONS, UBSAN_OPTIONS) still overrides them.

// The runtime of g++ 12 misreads the dynamic thread-local storage that glibc 2.36 gives the
// OpenCL runtime's libraries (which the image library loads) when it intercepts
// __tls_get_addr, and the leak checker then crashes at exit. Without the interception leak
// checking works, and finds nothing there.
// The runtime unmaps whatever alternate signal stack a thread has when it ends, as if it were
// its own; the OpenCL runtime's compiler puts a larger one from malloc on the threads it
// compiles on, and the unmap then fails and stops the program. So it installs none.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0:use_sigaltstack=0";
}

// Undefined behaviour stops the program (-fno-sanitize-recover; halt_on_error for any check
// compiled to recover); say where it came from.
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
