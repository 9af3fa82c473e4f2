// A library may give a thread an alternate signal stack of its own, from malloc, as the
// OpenCL runtime's compiler does on the threads it compiles kernels on. The thread must end
// cleanly in an instrumented program too, whose sanitizer must not take that stack for its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace {

TEST(SignalStack, AThreadEndsWithAStackALibraryTookFromMalloc)
{
    // Larger than any signal stack a sanitizer makes, and never at a page boundary, as
    // malloc gives it.
    const std::size_t size = static_cast<std::size_t>(sysconf(_SC_SIGSTKSZ)) * 8 + 65536;
    auto memory = std::make_unique<std::byte[]>(size + 64);
    std::byte* base = memory.get();
    if (reinterpret_cast<std::uintptr_t>(base) % static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) == 0)
        base += 16;

    int installed = -1;
    std::thread thread([&] {
        stack_t stack{};
        stack.ss_sp = base;
        stack.ss_size = size;
        installed = sigaltstack(&stack, nullptr);
        // The library never takes it down again: the thread ends with it.
    });
    thread.join();
    EXPECT_EQ(installed, 0);
}

} // namespace
