// Matrix outputs of a small wrapped class of the tests' own, driven through the host: frames
// lent to Jitter matrices without a copy, the records rebuilt, and the extra inputs.
#include "max/JitMopCpp6.h"
#include "max/MaxCppBase.h"
#include "max/Symbols.h"
#include "platform/max/Host.h"

#include "media/FakeSource.h"
#include "tests/support/BoxObject.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kx::max::Atoms;
using kx::max::symbol;
namespace fourcc = kx::media::fourcc;

// Asks the matrix for its info through the getinfo method. The struct starts zeroed, so fields the
// call leaves unwritten read as zero.
t_jit_matrix_info infoOf(void* matrix)
{
    t_jit_matrix_info info{};
    jit_object_method(matrix, _jit_sym_getinfo, &info);
    return info;
}

// Fetches the matrix's data pointer through getdata; it stays null if the call sets nothing.
void* dataOf(void* matrix)
{
    void* data = nullptr;
    jit_object_method(matrix, _jit_sym_getdata, &data);
    return data;
}

// Made as "kx.lender [outputs] [inputs]"; sets up its outlets and matrix operator as the
// external does and, on bang, lends the frames in `next` to its outputs and sends the name
// of every matrix that shows a frame, from the last outlet to the first.
class Lender : public kx::max::MaxCppBase<Lender>, public kx::max::JitMopCpp6<Lender, cv::UMatmeta> {
public:
    // Argument 0 is the output count (default 2) and argument 1 the input count (default 1). For
    // example, "kx.lender 1 3" gives one output and three inputs.
    Lender(symbol, Atoms args)
    {
        // Returns the i-th creation argument as a long, or the fallback when fewer arguments were
        // given.
        const auto count = [&](std::size_t i, long fallback) {
            return args.size() > i ? static_cast<long>(atom_getlong(&args[i].raw())) : fallback;
        };
        t_object* box = boxObject();
        // Index 1 is made first and set as the dump outlet, then index 0, before the matrix
        // operator adds its outlets. A test counts these two among the five outlets of three
        // outputs.
        messageOutlets.resize(2);
        messageOutlets[1] = outlet_new(box, nullptr);
        max_jit_obex_dumpout_set(box, messageOutlets[1]);
        messageOutlets[0] = outlet_new(box, nullptr);
        // The adornment is read only after max_jit_mop_setup has run; the tests use it to look up
        // each input and output by number.
        max_jit_mop_setup(box);
        mopAdornment = max_jit_obex_adornment_get(box, _jit_sym_jit_mop);
        max_jit_mop_variable_addinputs(box, count(1, 1));
        // Each setup result is stored rather than checked, so tests can compare it with the code
        // expected when a host call is made to fail.
        inputsResult = setupInputs();
        max_jit_mop_variable_addoutputs(box, count(0, 2));
        outputsResult = setupOutputs();
    }

    // Attaches frames pairwise up to the shorter of `next` and the outputs. Extra frames are
    // ignored, and outputs beyond `next` keep what they showed.
    void bang(std::int32_t)
    {
        for (std::size_t i = 0; i < next.size() && i < outputs().size(); ++i)
            outputs()[i].attach(next[i]);
        // Counts down from the last output. `i-- > 0` tests before decrementing, so index 0 is
        // visited and the unsigned index never wraps. Example: frames {grey, {}, grey} send on
        // outlet 2, then 0.
        for (std::size_t i = outputs().size(); i-- > 0;) {
            if (outputs()[i].frame().image.empty())
                continue;
            t_atom name;
            atom_setsym(&name, outputs()[i].name());
            // Sends "jit_matrix" with the output's name on the matrix outlet of the same index.
            outlet_anything(matrixOutlets[i], _jit_sym_jit_matrix, 1, &name);
        }
    }
    t_max_err notify(t_symbol*, t_symbol*, void*, void*) { return 0; }
    void assist(long, long, char*) {}

    using MaxCppBase::matrixOutlets;
    using MaxCppBase::mopAdornment;
    using MaxCppBase::mopInputs;

    // Frames the next bang lends; the fixture fills it before the bang and clears it after.
    std::vector<cv::UMatmeta> next;
    // Both stay -1 until the constructor stores what the setup calls returned.
    t_jit_err inputsResult = -1;
    t_jit_err outputsResult = -1;
};

class MatrixOutputs : public testing::Test {
protected:
    // The host is made once for the suite. The fake source is registered and host symbols are
    // fetched before the class is set up.
    static void SetUpTestSuite()
    {
        static kxhost::Host instance;
        host = &instance;
        kx::test::registerFakeSource();
        kx::max::initializeHostSymbols();
        ASSERT_TRUE(Lender::setupClasses("kx.lender", nullptr));
    }
    void SetUp() override
    {
        // Each test starts from an empty record with matrix copying set to none.
        host->recorder().clear();
        host->recorder().setMatrixCopy(kxhost::MatrixCopy::none);
    }
    // Faults armed by failCall are cleared after each test, so later tests make boxes normally.
    void TearDown() override { host->clearFaults(); }

    static Lender& lender(const kxhost::Box& box) { return kx::test::objectIn<Lender>(box); }

    // Bangs with `frames` and returns the matrix recorded for each outlet, by outlet index.
    static std::vector<std::optional<kxhost::MatrixSnapshot>> bang(kxhost::Box& box, std::vector<cv::UMatmeta> frames)
    {
        Lender& l = lender(box);
        l.next = std::move(frames);
        // Only events after this mark are read, so outlet events from earlier bangs never fill a
        // slot. A slot whose outlet sent no matrix stays empty.
        const auto mark = host->recorder().lastSequence();
        box.sendText("bang");
        // Clearing `next` leaves the caller's frames held only where an output kept them, which is
        // what the weak_ptr checks rely on.
        l.next.clear();
        std::vector<std::optional<kxhost::MatrixSnapshot>> shown(l.outputs().size());
        for (const auto& e : host->recorder().eventsSince(mark))
            if (e.kind == kxhost::EventKind::outlet && e.matrix && e.outlet < static_cast<int>(shown.size()))
                shown[static_cast<std::size_t>(e.outlet)] = e.matrix;
        return shown;
    }

    // Collects every error post since the record was last cleared, not since a mark.
    static std::vector<std::string> errors()
    {
        std::vector<std::string> lines;
        for (const auto& e : host->recorder().events())
            if (e.kind == kxhost::EventKind::post && e.level == kxhost::PostLevel::error)
                lines.push_back(e.text);
        return lines;
    }

    static inline kxhost::Host* host = nullptr;
};

// A frame over memory of its own, as device frames and tensors are; `source` observes it.
cv::UMatmeta sourceFrame(cv::Mat pixels, kx::media::FourCC format, std::weak_ptr<kx::test::FakeSource>* source = nullptr)
{
    // The frame wraps the FakeSource's memory. Keeping only a weak_ptr lets a test see when the
    // last holder of that memory is gone.
    auto made = kx::test::makeSource(std::move(pixels), format);
    if (source)
        *source = made;
    return cv::UMatmeta(made);
}

TEST_F(MatrixOutputs, RecordsAndOutletsAreInOutputOrderAndShowTheirOwnMemoryAtFirst)
{
    auto box = host->newBox("kx.lender 3");
    ASSERT_TRUE(box);
    Lender& l = lender(box);
    EXPECT_EQ(l.outputsResult, JIT_ERR_NONE);
    EXPECT_EQ(box.outletCount(), 5u) << "three matrix outlets, the message outlet and the dump outlet";
    ASSERT_EQ(l.outputs().size(), 3u);
    ASSERT_EQ(l.matrixOutlets.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // getoutput numbers outputs from 1, hence i + 1 for record i.
        void* output = jit_object_method(l.mopAdornment, _jit_sym_getoutput, static_cast<t_atom_long>(i + 1));
        const auto& record = l.outputs()[i];
        EXPECT_EQ(object_attr_getsym(output, _jit_sym_matrixname), record.name());
        EXPECT_EQ(object_attr_getobj(output, _jit_sym_matrix), record.matrix());
        // The matrix is registered in the host under the record's name.
        EXPECT_EQ(host->findJitter(record.name()->s_name), record.matrix());
        EXPECT_EQ(max_jit_mop_io_getoutlet(output), l.matrixOutlets[i]);
        const t_jit_matrix_info info = infoOf(record.matrix());
        EXPECT_EQ(info.flags & 0x8004, 0x8004) << "the matrix never owns its data";
        // Before any frame is lent, the matrix points at the record's own Mat memory.
        EXPECT_EQ(dataOf(record.matrix()), record.mat().data);
    }

    // Frames in outputs 0 and 2 are sent from the last outlet to the first.
    cv::UMatmeta grey = sourceFrame(cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)), fourcc::grey);
    // Outlet events after this mark give the order in which the bang sent.
    const auto mark = host->recorder().lastSequence();
    bang(box, {grey, {}, grey});
    std::vector<int> outlets;
    for (const auto& e : host->recorder().eventsSince(mark))
        if (e.kind == kxhost::EventKind::outlet)
            outlets.push_back(e.outlet);
    EXPECT_EQ(outlets, (std::vector<int>{2, 0}));
}

TEST_F(MatrixOutputs, AFrameIsShownInPlaceWithItsShapeTypeAndRowStep)
{
    struct Case {
        int type;
        kx::media::FourCC format;
        long width, planes, cell;
        const char* jitterType;
    };
    // Each frame is a 1280x720 region of a wider image, so its row step is not its width.
    const std::vector<Case> cases{
        {CV_8UC2, fourcc::uyvy, 640, 4, 4, "char"},
        {CV_8UC3, fourcc::bgr, 1280, 3, 3, "char"},
        {CV_8UC4, fourcc::rgba, 1280, 4, 4, "char"},
        {CV_32SC1, fourcc::none, 1280, 1, 4, "long"},
        {CV_32FC1, fourcc::none, 1280, 1, 4, "float32"},
        {CV_64FC1, fourcc::none, 1280, 1, 8, "float64"},
    };
    auto box = host->newBox("kx.lender 1");
    for (const auto& c : cases) {
        // Example: a 1300-wide image cropped at x=10 to 1280 columns keeps the wide row step; for
        // CV_8UC3 that is 3900 bytes, giving dimstride[1] 3900 and size 720*3900. For CV_8UC2
        // UYVY, each row's 2560 bytes show as 640 cells of 4 char planes.
        cv::Mat wide(720, 1300, c.type, cv::Scalar::all(3));
        cv::Mat region = wide(cv::Rect(10, 0, 1280, 720));
        const auto shown = bang(box, {sourceFrame(region, c.format)});
        ASSERT_TRUE(shown[0]) << c.jitterType;
        const auto& info = shown[0]->info;
        EXPECT_EQ(shown[0]->data, region.data) << "the matrix points at the frame's own pixels";
        EXPECT_EQ(info.dimcount, 2);
        EXPECT_EQ(info.dim[0], c.width);
        EXPECT_EQ(info.dim[1], 720);
        EXPECT_EQ(info.planecount, c.planes);
        EXPECT_STREQ(info.type->s_name, c.jitterType);
        // dimstride[0] is the byte size of one cell across all planes.
        EXPECT_EQ(info.dimstride[0], c.cell);
        EXPECT_EQ(info.dimstride[1], static_cast<long>(wide.step[0]));
        EXPECT_EQ(info.size, static_cast<long>(720 * wide.step[0]));
        EXPECT_EQ(info.flags, 0x8004);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(MatrixOutputs, TheFrameAlreadyShownIsNotAttachedAgainAndAnEmptyFrameChangesNothing)
{
    auto box = host->newBox("kx.lender 1");
    cv::UMatmeta frame = sourceFrame(cv::Mat(4, 8, CV_8UC2), fourcc::uyvy);
    const auto first = bang(box, {frame});
    ASSERT_TRUE(first[0]);

    // A second reshape or re-pointing would fail now and be posted.
    host->failCall("method:setinfo_ex");
    host->failCall("method:data");
    const auto again = bang(box, {cv::UMatmeta(frame)});
    // An empty frame leaves the output showing the previous frame, as the loop below checks.
    const auto empty = bang(box, {cv::UMatmeta{}});
    EXPECT_TRUE(errors().empty());
    for (const auto& shown : {again, empty}) {
        ASSERT_TRUE(shown[0]);
        EXPECT_EQ(shown[0]->data, first[0]->data);
        EXPECT_EQ(shown[0]->info.dim[0], 4);
    }
}

TEST_F(MatrixOutputs, ARefusedReshapeOrPointerLeavesTheOldFrameShownAndAlive)
{
    // Each refused host call paired with the start of the text it posts.
    const std::vector<std::pair<const char*, const char*>> refusals{
        {"method:setinfo_ex", "jitter matrix reshape failed"},
        {"method:data", "jitter matrix failed to attach memory"},
    };
    for (const auto& [call, text] : refusals) {
        auto box = host->newBox("kx.lender 1");
        std::weak_ptr<kx::test::FakeSource> oldSource, newSource;
        // The old frame, 1280x720 UYVY, shows as 640 cells of 4 char planes; the checks after the
        // refusal expect exactly that shape.
        const auto before = bang(box, {sourceFrame(cv::Mat(720, 1280, CV_8UC2), fourcc::uyvy, &oldSource)});
        ASSERT_TRUE(before[0]);
        // Cleared so that errors() sees only the refusal's post.
        host->recorder().clear();

        host->failCall(call);
        bang(box, {sourceFrame(cv::Mat(8, 8, CV_32FC1), fourcc::none, &newSource)});
        // A system error's text is ours followed by the library's words for its code.
        const auto posted = errors();
        ASSERT_EQ(posted.size(), 1u) << call;
        // rfind at position 0 tests for a prefix: our text followed by ": ".
        EXPECT_EQ(posted[0].rfind(std::string(text) + ": ", 0), 0u) << posted[0];
        EXPECT_FALSE(oldSource.expired()) << call << ": the shown frame stays held";
        EXPECT_TRUE(newSource.expired()) << call << ": the refused frame is not kept";

        // A bang with no frames attaches nothing and resends the matrix still shown.
        const auto after = bang(box, {});
        ASSERT_TRUE(after[0]);
        EXPECT_EQ(after[0]->data, before[0]->data) << call;
        EXPECT_EQ(after[0]->info.dim[0], 640) << call << ": the matrix still describes the old frame";
        EXPECT_EQ(after[0]->info.planecount, 4) << call;
        EXPECT_STREQ(after[0]->info.type->s_name, "char") << call;

        // Once another frame is shown the old one is let go.
        bang(box, {sourceFrame(cv::Mat(2, 2, CV_8UC1), fourcc::grey)});
        // The old source expires only once the grey frame replaced it, so a refusal never drops
        // the shown frame early.
        EXPECT_TRUE(oldSource.expired()) << call;
    }
}

TEST_F(MatrixOutputs, RebuildingMakesNewMatricesFromTheInfosAndLetsTheOldFramesGo)
{
    auto box = host->newBox("kx.lender 2");
    Lender& l = lender(box);
    std::weak_ptr<kx::test::FakeSource> shownSource;
    bang(box, {sourceFrame(cv::Mat(4, 4, CV_8UC1), fourcc::grey, &shownSource)});
    const t_symbol* oldName = l.outputs()[0].name();

    t_jit_matrix_info wide{};
    jit_matrix_info_default(&wide);
    wide.type = _jit_sym_float32;
    wide.planecount = 1;
    wide.dim[0] = 320;
    wide.dim[1] = 240;
    // One info for two outputs is refused with JIT_ERR_OUT_OF_BOUNDS, and the records keep their
    // matrices.
    EXPECT_EQ(l.updateOutputs({wide}), JIT_ERR_OUT_OF_BOUNDS);
    EXPECT_EQ(l.outputs()[0].name(), oldName) << "a wrong count changes nothing";

    std::vector<std::tuple<std::size_t, long, void*>> called;
    // The callback gets the output index, the info as passed in, and the new matrix's data
    // pointer.
    const auto result = l.updateOutputs({wide, wide}, [&](std::size_t i, const t_jit_matrix_info& info, void* data) {
        called.emplace_back(i, info.dimstride[1], data);
    });
    ASSERT_EQ(result, JIT_ERR_NONE);
    // Rebuilding releases the frame shown before, so its source expires.
    EXPECT_TRUE(shownSource.expired());
    EXPECT_EQ(host->findJitter(oldName->s_name), nullptr) << "the old matrix is freed";
    ASSERT_EQ(called.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& record = l.outputs()[i];
        void* output = jit_object_method(l.mopAdornment, _jit_sym_getoutput, static_cast<t_atom_long>(i + 1));
        EXPECT_EQ(object_attr_getsym(output, _jit_sym_matrixname), record.name());
        EXPECT_EQ(std::get<0>(called[i]), i);
        EXPECT_EQ(std::get<1>(called[i]), wide.dimstride[1]) << "the callback sees the caller's info";
        EXPECT_EQ(std::get<2>(called[i]), record.mat().data);
        const t_jit_matrix_info info = infoOf(record.matrix());
        EXPECT_EQ(info.dim[0], 320);
        EXPECT_EQ(info.dim[1], 240);
        // Example: one float32 plane is 4 bytes a cell, and 320 cells make 1280 bytes, already a
        // multiple of 64. So dimstride[1] is 1280 and size is 1280*240.
        EXPECT_EQ(info.dimstride[0], 4);
        EXPECT_EQ(info.dimstride[1], 1280);
        EXPECT_EQ(info.size, 1280 * 240);
        EXPECT_EQ(record.mat().type(), CV_32FC1);
    }
}

TEST_F(MatrixOutputs, ExtraInputsGetAlignedZeroedMatricesOfTheirOwn)
{
    // One output and three inputs. Only inputs 2 and 3 get matrices of their own, so `matrices`
    // holds two and index n-2 belongs to input n.
    auto box = host->newBox("kx.lender 1 3");
    Lender& l = lender(box);
    EXPECT_EQ(l.inputsResult, JIT_ERR_NONE);
    EXPECT_EQ(l.mopInputs.count, 3);
    ASSERT_EQ(l.mopInputs.matrices.size(), 2u);
    for (t_atom_long n = 2; n <= 3; ++n) {
        void* input = jit_object_method(l.mopAdornment, _jit_sym_getinput, n);
        t_symbol* name = object_attr_getsym(input, _jit_sym_matrixname);
        ASSERT_NE(name, nullptr);
        void* matrix = host->findJitter(name->s_name);
        EXPECT_EQ(matrix, l.mopInputs.matrices[static_cast<std::size_t>(n - 2)].get());
        EXPECT_EQ(object_attr_getobj(input, _jit_sym_matrix), matrix);
        const t_jit_matrix_info info = infoOf(matrix);
        EXPECT_EQ(info.flags & 0x8004, 0x8004);
        EXPECT_EQ(info.dimstride[1], 64) << "rows padded to 64 bytes";
        auto* data = static_cast<const std::uint8_t*>(dataOf(matrix));
        EXPECT_EQ(data, reinterpret_cast<const std::uint8_t*>(l.mopInputs.buffers[static_cast<std::size_t>(n - 2)].get()));
        // The buffer starts on a 64-byte boundary, and the next line checks that each of its
        // info.size bytes is zero.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0u);
        EXPECT_EQ(std::count(data, data + info.size, 0), info.size);
    }
    auto single = host->newBox("kx.lender 1 1");
    EXPECT_EQ(lender(single).mopInputs.count, 1);
    EXPECT_TRUE(lender(single).mopInputs.matrices.empty()) << "the first input needs nothing";
}

TEST_F(MatrixOutputs, AHostRefusalWhileMakingInputsOrOutputsGivesItsErrorCode)
{
    // What a refused call makes of the inputs of "kx.lender 1 2" and of the outputs of
    // "kx.lender 1 1" (whose single input needs no host call).
    struct Step {
        const char* call;
        int nth; // the first jit_object_new makes the Jitter object itself
        t_jit_err inputs;
        t_jit_err outputs;
    };
    // Each step fails the nth call of that name while a box is made. Failing getinput gives
    // JIT_ERR_INVALID_OBJECT for inputs while outputs succeed; failing jit_matrix_info_default
    // gives JIT_ERR_GENERIC for both.
    const std::vector<Step> steps{
        {"max_jit_obex_proxy_new", 1, JIT_ERR_INVALID_OBJECT, JIT_ERR_NONE},
        {"jit_mop_input_nolink", 1, JIT_ERR_INVALID_OBJECT, JIT_ERR_NONE},
        {"method:getinput", 1, JIT_ERR_INVALID_OBJECT, JIT_ERR_NONE},
        {"max_jit_mop_matrixout_new", 1, JIT_ERR_NONE, JIT_ERR_INVALID_OBJECT},
        {"jit_mop_output_nolink", 1, JIT_ERR_NONE, JIT_ERR_INVALID_OBJECT},
        {"method:getoutput", 1, JIT_ERR_NONE, JIT_ERR_INVALID_OBJECT},
        {"jit_matrix_info_default", 1, JIT_ERR_GENERIC, JIT_ERR_GENERIC},
        {"max_jit_mop_restrict_info", 1, JIT_ERR_GENERIC, JIT_ERR_GENERIC},
        {"jit_object_new", 2, JIT_ERR_MATRIX_UNKNOWN, JIT_ERR_MATRIX_UNKNOWN},
        {"method:data", 1, JIT_ERR_INVALID_PTR, JIT_ERR_MATRIX_UNKNOWN},
        {"object_register", 1, JIT_ERR_MATRIX_UNKNOWN, JIT_ERR_MATRIX_UNKNOWN},
        {"jit_object_attach", 1, JIT_ERR_GENERIC, JIT_ERR_GENERIC},
    };
    for (const auto& step : steps) {
        for (const bool inputs : {true, false}) {
            host->failCall(step.call, step.nth);
            auto box = host->newBox(inputs ? "kx.lender 1 2" : "kx.lender 1 1");
            // Faults are cleared right after the box is made, so the failure can hit only its
            // construction.
            host->clearFaults();
            ASSERT_TRUE(box) << step.call;
            const t_jit_err expected = inputs ? step.inputs : step.outputs;
            const t_jit_err made = inputs ? lender(box).inputsResult : lender(box).outputsResult;
            EXPECT_EQ(made, expected) << step.call << (inputs ? " inputs" : " outputs");
        }
    }
}

TEST(MatrixInfo, AlignedStridesRoundEveryDimensionUpTo64Bytes)
{
    struct Case {
        const char* type;
        long planes, width, height;
        long stride0, stride1, size;
    };
    // Example: char with 3 planes and width 5 is 15 bytes a row, rounded up to 64, so height 3
    // gives 192. Char with 4 planes and width 640 is 2560, already a multiple of 64, giving
    // 2560*400. Float64 with 2 planes is 16 bytes a cell, and 3 cells make 48, rounded to 64.
    const std::vector<Case> cases{
        {"char", 4, 640, 400, 4, 2560, 1024000},
        {"char", 3, 5, 3, 3, 64, 192},
        {"float32", 1, 10, 1, 4, 64, 64},
        {"float64", 2, 3, 2, 16, 64, 128},
    };
    for (const auto& c : cases) {
        t_jit_matrix_info info{};
        info.type = gensym(c.type);
        info.planecount = c.planes;
        info.dimcount = 2;
        info.dim[0] = c.width;
        info.dim[1] = c.height;
        kx::max::alignInfo(info);
        EXPECT_EQ(info.dimstride[0], c.stride0) << c.type << " " << c.width;
        EXPECT_EQ(info.dimstride[1], c.stride1) << c.type << " " << c.width;
        EXPECT_EQ(info.size, c.size) << c.type << " " << c.width;
    }
    // With 33 planes alignInfo changes nothing: size keeps 5 and dimstride[0] stays 0.
    t_jit_matrix_info tooMany{};
    tooMany.type = gensym("char");
    tooMany.planecount = 33;
    tooMany.dimcount = 2;
    tooMany.dim[0] = tooMany.dim[1] = 7;
    tooMany.size = 5;
    kx::max::alignInfo(tooMany);
    EXPECT_EQ(tooMany.size, 5);
    EXPECT_EQ(tooMany.dimstride[0], 0);
}

TEST(MatrixInfo, ImageDepthsWithoutAJitterTypeGetTheEmptyType)
{
    // Depths with a Jitter counterpart map to its name; the rest get a type whose name is empty.
    const std::vector<std::pair<int, const char*>> depths{
        {CV_8U, "char"}, {CV_32S, "long"}, {CV_32F, "float32"}, {CV_64F, "float64"},
        {CV_16U, ""},    {CV_16S, ""},     {CV_8S, ""},         {CV_16F, ""}};
    // viewInfo is asked about a 2x2 single-channel Mat of each depth.
    for (const auto& [depth, name] : depths)
        EXPECT_STREQ(kx::max::viewInfo(cv::Mat(2, 2, CV_MAKETYPE(depth, 1))).type->s_name, name) << depth;
}

} // namespace
