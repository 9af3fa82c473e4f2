// A kx.oriel box from creation to freeing: its outlets, its matrix outputs as the patch sees
// them through the matrix operator, and creations the host refuses.
#include "HandlerHost.h"
#include "external/MaxDepthSensor.h"
#include "platform/max/Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

class Lifecycle : public testing::Test, protected kx::test::HandlerHost {
protected:
    void SetUp() override { host().recorder().clear(); }
    void TearDown() override { host().clearFaults(); }

    // The matrix the patch finds behind output `index`: the name on the matrix operator's
    // output, looked up in the "jitter" name space.
    static t_object* outputMatrix(const kxhost::Box& box, std::size_t index)
    {
        void* mop = max_jit_obex_adornment_get(box.object(), _jit_sym_jit_mop);
        void* io = jit_object_method(mop, _jit_sym_getoutput, static_cast<t_atom_long>(index + 1));
        t_symbol* name = io ? object_attr_getsym(io, _jit_sym_matrixname) : nullptr;
        return name ? host().findJitter(name->s_name) : nullptr;
    }
};

struct Shape {
    long width;
    long height;
    long planes;
    std::string type;
    int elementType; // the image type code the output's frames are converted to

    bool operator==(const Shape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shape& s)
{
    return out << s.width << "x" << s.height << " " << s.planes << " " << s.type << " code " << s.elementType;
}

Shape shapeOf(t_object* matrix, std::int32_t elementType)
{
    t_jit_matrix_info info{};
    jit_object_method(matrix, _jit_sym_getinfo, &info);
    return {info.dim[0], info.dim[1], info.planecount, info.type ? info.type->s_name : "", elementType};
}

// The dump outlet is the rightmost, the message outlet beside it, a matrix outlet per output.
TEST_F(Lifecycle, OutletsAndOutputsFollowAFirstGldepthArgument)
{
    const std::vector<std::tuple<const char*, std::size_t, std::size_t>> cases{
        // box, outlets, matrix outputs
        {"kx.oriel gldepth", 7, 5},
        {"kx.oriel gldepth @colormap rgb", 7, 5},
        {"kx.oriel", 6, 4},
        {"kx.oriel 1 gldepth", 6, 4},
        {"kx.oriel @pointcloud 1 gldepth", 6, 4},
        {"kx.oriel GLDEPTH", 6, 4},
    };
    for (const auto& [text, outlets, outputs] : cases) {
        auto box = host().newBox(text);
        ASSERT_TRUE(box) << text;
        EXPECT_EQ(box.outletCount(), outlets) << text;
        EXPECT_EQ(sensor(box).outputs().size(), outputs) << text;
        EXPECT_EQ(sensor(box).outputTypes.size(), outputs) << text;
        host().recorder().clear();
        box.sendText("getdistmeter");
        const auto events = host().recorder().events();
        ASSERT_EQ(events.size(), 1u) << text;
        EXPECT_EQ(events[0].outlet, static_cast<int>(outlets) - 1) << text << ": answered on the dump outlet";
    }
}

// Each row: a box with the point-cloud output, the attributes set in order (the setters
// without handlers of their own only store the value), one rebuild, and what the patch
// then finds behind one output.
TEST_F(Lifecycle, OutputsAreDescribedByTheirAttributes)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> sets;
        std::size_t output;
        Shape shape;
    };
    const std::vector<Case> cases{
        // Off outputs keep the host's default info.
        {{}, 0, {1, 1, 4, "char", CV_64FC1}},
        {{}, 1, {1, 1, 4, "char", CV_8UC1}},
        {{}, 2, {1, 1, 4, "char", CV_8UC1}},
        {{}, 3, {1, 1, 4, "char", CV_32SC1}},
        {{}, 4, {1, 1, 4, "char", CV_32FC3}},
        // Each camera's own size without alignment.
        {{{"depthmap", "1"}}, 0, {640, 400, 1, "long", CV_32SC1}},
        {{{"depthmap", "1"}, {"depthmapres", "1280x800"}}, 0, {1280, 800, 1, "long", CV_32SC1}},
        {{{"colormap", "argb"}}, 1, {1920, 1080, 4, "char", CV_8UC4}},
        {{{"irmap", "1"}}, 2, {640, 400, 1, "long", CV_32SC1}},
        {{{"playermap", "1"}}, 3, {640, 400, 1, "long", CV_32SC1}},
        {{{"pointcloud", "1"}}, 4, {640, 400, 3, "float32", CV_32FC3}},
        // Aligned to the depth camera, or to the colour camera.
        {{{"colormap", "rgba"}, {"align", "depth"}}, 1, {640, 400, 4, "char", CV_8UC4}},
        {{{"depthmap", "1"}, {"align", "color"}}, 0, {1920, 1080, 1, "long", CV_32SC1}},
        {{{"irmap", "1"}, {"align", "color"}}, 2, {1920, 1080, 1, "long", CV_32SC1}},
        {{{"pointcloud", "2"}, {"align", "color"}}, 4, {1920, 1080, 4, "float32", CV_32FC4}},
        // Colour formats and types.
        {{{"colormap", "uyvy"}}, 1, {960, 1080, 4, "char", CV_8UC2}},
        {{{"colormap", "rgb"}}, 1, {1920, 1080, 3, "char", CV_8UC3}},
        {{{"colortype", "float32"}, {"colormap", "rgb"}}, 1, {1920, 1080, 3, "float32", CV_32FC3}},
        {{{"colortype", "float32"}, {"colormap", "rgba"}}, 1, {1920, 1080, 4, "float32", CV_32FC4}},
        {{{"colormap", "uyvy"}, {"colormapres", "1280x720"}}, 1, {640, 720, 4, "char", CV_8UC2}},
        // Depth and infrared types.
        {{{"depthmap", "1"}, {"type", "float32"}}, 0, {640, 400, 1, "float32", CV_32FC1}},
        {{{"depthmap", "1"}, {"type", "float64"}}, 0, {640, 400, 1, "float64", CV_64FC1}},
        {{{"irmap", "1"}, {"irtype", "char"}}, 2, {640, 400, 1, "char", CV_8UC1}},
        {{{"irmap", "1"}, {"irtype", "float32"}}, 2, {640, 400, 1, "float32", CV_32FC1}},
        {{{"irmap", "1"}, {"irtype", "float64"}}, 2, {640, 400, 1, "float64", CV_64FC1}},
        // The point cloud.
        {{{"pointcloud", "2"}}, 4, {640, 400, 4, "float32", CV_32FC4}},
    };
    for (const auto& c : cases) {
        std::string sets;
        for (const auto& [attribute, value] : c.sets)
            sets += std::string(" @") + attribute + " " + value;
        auto box = host().newBox("kx.oriel gldepth");
        ASSERT_TRUE(box);
        for (const auto& [attribute, value] : c.sets)
            ASSERT_EQ(box.setText(attribute, value), 0) << sets;
        MaxDepthSensor& s = sensor(box);
        ASSERT_EQ(s.updateMOPAttributes(), 0) << sets;
        EXPECT_EQ(shapeOf(outputMatrix(box, c.output), s.outputTypes[c.output]), c.shape)
            << "output " << c.output << " after" << sets;
        EXPECT_EQ(s.mopOutputInfos().size(), 5u);
        EXPECT_TRUE(errors().empty()) << sets;
    }
}

// The handlers that change an output's size or format rebuild the outputs themselves.
TEST_F(Lifecycle, OutputHandlersRebuildTheOutputs)
{
    const std::vector<std::tuple<const char*, const char*, const char*, std::size_t, Shape>> cases{
        // box, attribute, value, output, shape
        {"kx.oriel @depthmap 1", "align", "color", 0, {1920, 1080, 1, "long", CV_32SC1}},
        {"kx.oriel @irmap 1", "align", "depth", 2, {640, 400, 1, "long", CV_32SC1}},
        {"kx.oriel @depthmap 1", "depthmapres", "1280x720", 0, {1280, 720, 1, "long", CV_32SC1}},
        {"kx.oriel", "colormap", "uyvy", 1, {960, 1080, 4, "char", CV_8UC2}},
        {"kx.oriel", "colormap", "rgb", 1, {1920, 1080, 3, "char", CV_8UC3}},
        {"kx.oriel @colormap rgb", "colormapres", "832x480", 1, {832, 480, 3, "char", CV_8UC3}},
    };
    for (const auto& [text, attribute, value, output, shape] : cases) {
        auto box = host().newBox(text);
        ASSERT_TRUE(box) << text;
        ASSERT_EQ(box.setText(attribute, value), 0) << text << " @" << attribute << " " << value;
        EXPECT_EQ(shapeOf(outputMatrix(box, output), sensor(box).outputTypes[output]), shape)
            << text << " @" << attribute << " " << value;
    }
}

// A box whose outlets, matrix outputs or animation node the host refuses is not made: the
// wrapper posts why, and nothing of it stays registered.
TEST_F(Lifecycle, HostRefusalsFailTheCreation)
{
    constexpr const char* failed = "unstable, failed to create jit object: ";
    const std::string outlets = std::string(failed) + "Failed to create the outlets and matrix outputs";
    const std::string rebuild = std::string(failed) + "Jitter matrix operator internally failed";
    struct Case {
        const char* call;
        int nth;
        std::string error;
    };
    // Counted from the box's own creation: its Jitter object is the first jit_object_new,
    // the four matrices of the outputs the next ones.
    const std::vector<Case> cases{
        {"outlet_new", 1, outlets},
        {"outlet_new", 2, outlets},
        {"max_jit_mop_setup", 1, outlets},
        {"max_jit_mop_variable_addinputs", 1, outlets},
        {"max_jit_mop_variable_addoutputs", 1, outlets},
        {"max_jit_mop_matrixout_new", 3, outlets}, // with two matrix outlets made
        {"jit_mop_output_nolink", 1, outlets},
        {"jit_matrix_info_default", 1, outlets},
        {"max_jit_mop_restrict_info", 1, outlets},
        {"object_register", 4, outlets},
        {"jit_object_attach", 1, outlets},
        {"object_attr_setlong", 1, outlets},
        {"jit_object_new", 6, std::string(failed) + "Failed to create internal jit.anim.node"},
        {"object_attr_getsym", 1, std::string(failed) + "Internal jit.anim.node has no name"},
        {"object_findregistered", 1, std::string(failed) + "Internal jit.anim.node has no update_node method"},
        {"zgetfn", 1, std::string(failed) + "Internal jit.anim.node has no update_node method"},
        {"jit_object_detach", 2, rebuild},
        {"object_register", 6, std::string(failed) + "jitter matrix failed to register name: No such file or directory"},
    };
    for (const auto& c : cases) {
        host().recorder().clear();
        host().failCall(c.call, c.nth);
        auto box = host().newBox("kx.oriel");
        host().clearFaults();
        EXPECT_FALSE(box) << c.call << " #" << c.nth;
        EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << c.call << " #" << c.nth;
    }
    host().recorder().clear();
    EXPECT_TRUE(host().newBox("kx.oriel gldepth")) << "the class goes on making boxes";
    EXPECT_TRUE(errors().empty());
}

// A failed rebuild after creation is reported on the box, which keeps its outputs.
TEST_F(Lifecycle, AFailedRebuildIsReported)
{
    auto box = host().newBox("kx.oriel");
    ASSERT_TRUE(box);
    host().recorder().clear();
    host().failCall("jit_object_detach");
    EXPECT_EQ(box.setText("align", "depth"), 0);
    host().clearFaults();
    EXPECT_EQ(errors(), std::vector<std::string>{"Jitter matrix operator internally failed; kx.oriel is unstable\n"});
    EXPECT_EQ(sensor(box).outputs().size(), 4u);
}

// Every host object a box makes goes with it; run under AddressSanitizer in the sanitized
// pass, which also sees any memory left behind.
TEST_F(Lifecycle, HundredBoxesComeAndGoWithoutATrace)
{
    std::vector<kxhost::Box> boxes;
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        auto box = host().newBox(i % 2 ? "kx.oriel gldepth @colormap uyvy @align color" : "kx.oriel");
        ASSERT_TRUE(box) << i;
        MaxDepthSensor& s = sensor(box);
        for (const auto& output : s.outputs())
            names.emplace_back(output.name()->s_name);
        names.emplace_back(object_attr_getsym(s.animNode.get(), _sym_name)->s_name);
        boxes.push_back(std::move(box));
    }
    for (const auto& name : names)
        ASSERT_NE(host().findJitter(name), nullptr) << name;
    boxes.clear();
    for (const auto& name : names)
        EXPECT_EQ(host().findJitter(name), nullptr) << name;
    EXPECT_TRUE(errors().empty());
}

// A bang holds the object lock shared while it uses the output records; a rebuild replaces
// them only with the lock held exclusively. The reader here stands for that bang, on
// another thread, touching each record's pixels: under AddressSanitizer a record freed
// beneath it is a use after free.
TEST_F(Lifecycle, RebuildingWaitsForReadersOfTheOutputs)
{
    auto box = host().newBox("kx.oriel gldepth @depthmap 1 @depthmapres 640x400");
    ASSERT_TRUE(box);
    MaxDepthSensor& s = sensor(box);
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::atomic<long> badSizes{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::shared_lock shared(s.lock);
            const cv::Mat& depth = s.outputs().at(0).mat();
            volatile unsigned char first = depth.data[0];
            (void)first;
            if (!(depth.cols == 640 || depth.cols == 1280))
                ++badSizes;
            ++reads;
            shared.unlock();
            if (reads.load() == 1) {
                std::scoped_lock lock(mutex);
                reading = true;
                changed.notify_all();
            }
            // Readers come and go as bangs do; the rebuild gets its turn in between.
            std::this_thread::yield();
        }
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return reading; }));
    }
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(box.setText("depthmapres", i % 2 ? "640x400" : "1280x720"), 0);
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(badSizes.load(), 0);
}

} // namespace
