// A runtime library that only the module-folder loader can find.
extern "C" int kx_test_runtime_answer()
{
    return 42;
}
