// What the headless host costs the external on its hot paths: sending a matrix name (the
// recorder copies the matrix), a notification, and an attribute set through a box.
#include "platform/max/Host.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace {

// Times the headless host on three paths: sending a registered matrix's name out of a box's
// outlet, notifying on that matrix, and setting a double-array attribute. Scene builds a box of a
// class with an obex slot (Sender's layout), one outlet and a by-reference matrix over its own
// pixel vector, registered under a unique name. After each send or notify the recorder discards
// everything through its last sequence, so its log doesn't grow across iterations.
struct Sender {
    t_object ob;
    void* obex;
};

// A minimal box with one outlet, and a by-reference matrix of width x height x 4 chars.
struct Scene {
    explicit Scene(long width, long height) : pixels(static_cast<size_t>(width * height * 4), 7)
    {
        // The class is made on the first Scene only and shared by every later one, so repeated
        // cases don't create it again.
        static t_class* cls = [] {
            t_class* c = class_new("kxbench.sender", nullptr, nullptr, sizeof(Sender), nullptr, A_GIMME, 0);
            max_jit_class_obex_setup(c, offsetof(Sender, obex));
            return c;
        }();
        box = static_cast<t_object*>(max_jit_object_alloc(cls, gensym("kxbench.sender")));
        outlet = outlet_new(box, nullptr);
        t_jit_matrix_info info;
        jit_matrix_info_default(&info);
        info.dim[0] = width;
        info.dim[1] = height;
        // Rows are width * 4 bytes: at 640x400 that is 2560 per row and 1,024,000 in all, the size
        // of pixels.
        info.dimstride[1] = width * 4;
        info.size = width * height * 4;
        // With the reference flag the matrix uses the memory handed to it by the "data" call
        // below, so pixels must outlive it; the destructor frees the matrix before the members are
        // destroyed.
        info.flags = JIT_MATRIX_DATA_REFERENCE | JIT_MATRIX_DATA_FLAGS_USE;
        matrix = static_cast<t_object*>(jit_object_new(gensym("jit_matrix"), &info));
        jit_object_method(matrix, gensym("data"), pixels.data());
        name = symbol_unique();
        object_register(gensym("jitter"), name, matrix);
    }
    ~Scene()
    {
        object_free(matrix);
        object_free(box);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Declared first, host is constructed before the constructor body makes the class, box and
    // matrix, and destroyed after the destructor frees them.
    kxhost::Host host;
    std::vector<unsigned char> pixels;
    t_object* box = nullptr;
    void* outlet = nullptr;
    t_object* matrix = nullptr;
    t_symbol* name = nullptr;
};

void sendMatrix(benchmark::State& state, kxhost::MatrixCopy copy)
{
    Scene scene(state.range(0), state.range(1));
    scene.host.recorder().setMatrixCopy(copy);
    t_atom atom;
    atom_setsym(&atom, scene.name);
    for (auto _ : state) {
        outlet_anything(scene.outlet, gensym("jit_matrix"), 1, &atom);
        scene.host.recorder().discardThrough(scene.host.recorder().lastSequence());
    }
    // Bytes count width * height * 4 per send: 1920x1080 gives 8,294,400.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(1) * 4);
}

void BM_SendMatrixDense(benchmark::State& state)
{
    sendMatrix(state, kxhost::MatrixCopy::dense);
}
BENCHMARK(BM_SendMatrixDense)->Args({640, 400})->Args({1920, 1080});

void BM_SendMatrixDigest(benchmark::State& state)
{
    sendMatrix(state, kxhost::MatrixCopy::digest);
}
BENCHMARK(BM_SendMatrixDigest)->Args({640, 400})->Args({1920, 1080});

void BM_SendMatrixNameOnly(benchmark::State& state)
{
    sendMatrix(state, kxhost::MatrixCopy::none);
}
BENCHMARK(BM_SendMatrixNameOnly)->Args({1920, 1080});

void BM_NotifyWithoutListeners(benchmark::State& state)
{
    Scene scene(1, 1);
    for (auto _ : state) {
        object_notify(scene.matrix, gensym("attr_modified"), nullptr);
        scene.host.recorder().discardThrough(scene.host.recorder().lastSequence());
    }
}
BENCHMARK(BM_NotifyWithoutListeners);

void BM_AttributeSetThroughTheHost(benchmark::State& state)
{
    kxhost::Host host;
    // No Scene here: only the host and one anim node, freed after the loop.
    t_object* node = static_cast<t_object*>(jit_object_new(gensym("jit_anim_node")));
    double position[3] = {1, 2, 3};
    for (auto _ : state)
        benchmark::DoNotOptimize(object_attr_setdouble_array(node, gensym("position"), 3, position));
    object_free(node);
}
BENCHMARK(BM_AttributeSetThroughTheHost);

} // namespace
