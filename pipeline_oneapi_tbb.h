// The capture pipeline: one per open sensor, a oneTBB flow graph in a task arena of its own
// that carries each device frame set through admission, conversion (or body tracking),
// assembly and one stage per enabled output into its output store.
//
//   admission -+-> conversion ----------------------------+-> assembly -> broadcast -+-> depthOutput
//              |                                          |                         +-> colorOutput
//              +-> tracking -> metadata -> skeletons -----+                         +-> irOutput
//                  (with @skeleton or @playermap)                                   +-> playerOutput
//                                                                                   +-> pointcloudOutput
//
// Every node exists in every pipeline; the settings at construction choose the edges. The
// admission and conversion nodes are lightweight: they run on the thread that pushes (the
// Max thread in bang). Every other body runs on the arena's threads, each of which binds the
// object's OpenCL context when it enters the arena.
//
// The owner gives the pipeline, by member: `settings` (its parts `driver`, `pipeline`,
// `tracking` and `inference`), the `@pipeline` symbol `pipelineMode`, the element type of
// each matrix output `outputTypes`, the depth scale `mmToUnits`, the device `oak` (its
// tables in `oak.cache`, its body-tracking model in `oak.bodyModel`), the OpenCL image
// processor `imageProcessor` and the OpenCL registry entry `openclEntry`. The log stream
// takes a failure through `logException`.
#pragma once

#include "sensor/MenuTables.h"
#include "media/Capture.h"
#include "media/Decoder.h"
#include "media/FourCC.h"
#include "media/FrameSetStore.h"
#include "media/FrameType.h"
#include "media/OclContexts.h"
#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "ml/Inference.h"
#include "ml/ModelFile.h"
#include "pipeline/FrameStages.h"
#include "pipeline/PipelineSettings.h"
#include "sensor/CachedTables.h"
#include "sensor/DeviceFrameTraits.h"
#include "sensor/DeviceSetFrames.h"
#include "sensor/SensorTypes.h"
#include "sensor/Settings.h"
#include "tracking/BodyTrackingModel.h"
#include "tracking/SkeletonTransitions.h"
#include "tracking/TrackedSkeletons.h"
#include "utility/Errors.h"
#include "utility/ModuleFolder.h"
#include "utility/RuntimeLibraries.h"

#include <oneapi/tbb/flow_graph.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace kx::Sensor {

template <class Owner, class Log>
class Pipeline {
public:
    using DeviceSet = DeviceFrameSet;
    using OutputSet = Capture<cv::UMatmeta, std::shared_ptr<trackedSkeletons_t>>;
    using SharedSet = std::shared_ptr<OutputSet>;
    using TrackedSet = Model::BodyTrackingModel::TrackedSet;

    // Builds the graph for the owner's settings and starts it. Throws, having started
    // nothing, on a bad inference configuration ("Inference requires @colormap", "Invalid
    // @mlinput", the inference layer's errors), a feature whose provider is missing, or a
    // decoder that cannot be made.
    Pipeline(Owner& owner, Log& log);
    // Cancels the graph, waits for the bodies still running and tears it down; reports
    // nothing for a running pipeline.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Offers the set to admission, which runs here, and with it the conversion unless body
    // tracking is on; the rest is started on the arena and not waited for. Throws
    // "Internal error pipeline dead" once a stage has failed (posting the failure first,
    // once, if nobody has yet) and "Pipeline overload, dropped frame" when admission is
    // already running as often as the node concurrency allows. A set dropped because too
    // many results are owed is dropped silently.
    void push(const DeviceSet& set);

    // The newest complete output set, which the store gives up with every older one; flags
    // 0 when none is complete. Its skeletons carry the arrivals and departures of the sets
    // given up (SkeletonTransitions). Throws "Internal error pipeline dead" like push.
    OutputSet take();

    bool dead() const noexcept { return dead_.load(); }

    // Reads again the settings that may change while the sensor is open and that the
    // stages read on every set: @onlyplayers, @undistort, the depth scale and the matrix
    // outputs' element types. The owner calls it on the thread that changed one of them.
    // (@flipx and @irgamma are atomics of the settings and read as they are.)
    void refreshSettings();

private:
    using AdmissionNode =
        tbb::flow::multifunction_node<DeviceSet, std::tuple<DeviceSet>, tbb::flow::rejecting_lightweight>;
    using TrackingNode = tbb::flow::multifunction_node<DeviceSet, std::tuple<bool>, tbb::flow::queueing>;
    using MetadataNode = tbb::flow::multifunction_node<bool, std::tuple<TrackedSet>, tbb::flow::queueing>;
    using SkeletonsNode = tbb::flow::multifunction_node<TrackedSet, std::tuple<SharedSet>, tbb::flow::queueing>;
    using ConversionNode = tbb::flow::function_node<DeviceSet, SharedSet, tbb::flow::queueing_lightweight>;
    using AssemblyNode = tbb::flow::function_node<SharedSet, SharedSet, tbb::flow::queueing>;
    using BroadcastNode = tbb::flow::broadcast_node<SharedSet>;
    using OutputNode = tbb::flow::function_node<SharedSet, tbb::flow::continue_msg, tbb::flow::queueing>;

    // The outputs by matrix outlet.
    enum Output : std::size_t { depthOutput = 0, colorOutput, irOutput, playerOutput, pointcloudOutput, outputCount };

    // Holds the graph's one reserved wait: while it lives, waiting for the graph does not
    // return. Letting it go cancels the graph's context first (abandoning every queued task;
    // bodies already running finish) and then releases the wait; it is the only way the
    // pipeline cancels its graph.
    class GraphWaitHolder {
    public:
        explicit GraphWaitHolder(tbb::flow::graph& graph) : graph_(graph) { graph_.reserve_wait(); }
        ~GraphWaitHolder()
        {
            graph_.cancel();
            graph_.release_wait();
        }
        GraphWaitHolder(const GraphWaitHolder&) = delete;
        GraphWaitHolder& operator=(const GraphWaitHolder&) = delete;

    private:
        tbb::flow::graph& graph_;
    };

    // Binds the object's OpenCL context on every thread that enters the arena, so that the
    // bodies' images use the object's device.
    class ThreadObserver : public tbb::task_scheduler_observer {
    public:
        ThreadObserver(tbb::task_arena& arena, media::ocl_object_key key)
            : tbb::task_scheduler_observer(arena), key_(key)
        {
        }
        ~ThreadObserver() override
        {
            if (is_observing())
                observe(false);
        }
        ThreadObserver(const ThreadObserver&) = delete;
        ThreadObserver& operator=(const ThreadObserver&) = delete;

        void on_scheduler_entry(bool) override
        {
            try {
                media::ocl_bind_device(key_);
            } catch (...) {
                // Nothing may escape into the scheduler; a thread left unbound computes on
                // the processor instead.
                cv::ocl::setUseOpenCL(false);
            }
        }
        void on_scheduler_exit(bool) override {}

    private:
        media::ocl_object_key key_;
    };

    // What the stages read on every set and the owner may change while the pipeline runs.
    struct LiveSettings {
        std::atomic<std::int32_t> onlyPlayers{0};
        std::atomic<bool> undistort{false};
        std::atomic<float> depthScale{0.001f};
        std::array<std::atomic<std::int32_t>, outputCount> outputTypes{};
    };

    // How far the report of the pipeline's first failure has come.
    enum class Report { none, posting, posted };

    // The node bodies, in data-flow order. Each holds the pipeline; a body that fails kills it.
    // Admission and conversion cannot throw: oneTBB runs a body on the thread that puts into
    // its node only when the body cannot throw.
    struct Admission {
        Pipeline* pipeline;
        void operator()(const DeviceSet& set, typename AdmissionNode::output_ports_type& ports) const noexcept;
    };
    struct Tracking {
        Pipeline* pipeline;
        void operator()(const DeviceSet& set, typename TrackingNode::output_ports_type& ports) const;
    };
    struct Metadata {
        Pipeline* pipeline;
        void operator()(bool queued, typename MetadataNode::output_ports_type& ports) const;
    };
    struct Skeletons {
        Pipeline* pipeline;
        void operator()(const TrackedSet& set, typename SkeletonsNode::output_ports_type& ports) const;
    };
    struct Conversion {
        Pipeline* pipeline;
        SharedSet operator()(const DeviceSet& set) const noexcept;
    };
    struct Assembly {
        Pipeline* pipeline;
        SharedSet operator()(const SharedSet& set) const;
    };
    struct DepthOutput {
        Pipeline* pipeline;
        tbb::flow::continue_msg operator()(const SharedSet& set) const;
    };
    struct ColorOutput {
        Pipeline* pipeline;
        tbb::flow::continue_msg operator()(const SharedSet& set) const;
    };
    struct IrOutput {
        Pipeline* pipeline;
        tbb::flow::continue_msg operator()(const SharedSet& set) const;
    };
    struct PlayerOutput {
        Pipeline* pipeline;
        tbb::flow::continue_msg operator()(const SharedSet& set) const;
    };
    struct PointcloudOutput {
        Pipeline* pipeline;
        tbb::flow::continue_msg operator()(const SharedSet& set) const;
    };

    using AdmissionPorts = typename AdmissionNode::output_ports_type;
    static_assert(noexcept(std::declval<const Admission&>()(DeviceSet(), std::declval<AdmissionPorts&>())) &&
                      noexcept(std::declval<const Conversion&>()(DeviceSet())),
                  "admission and conversion must not throw, or oneTBB runs them as tasks");

    static std::unique_ptr<media::Decoder> decoderFor(const PipelineSettings& settings);
    static std::size_t concurrencyOf(const Owner& owner);
    static media::FourCC colorFormatOf(std::int32_t colormap);

    // Body tracking's nodes are in use; needs the model.
    bool tracks() const noexcept { return settings().driver.skeleton != 0 || settings().driver.playermap != 0; }
    const auto& settings() const noexcept { return owner_.settings; }
    std::int32_t outputType(Output output) const noexcept { return live_.outputTypes[output].load(); }

    void countResults();
    media::FrameType connectNodes();
    void setUpInference();
    void startGraph();
    // The waiter: waits for the graph until it is cancelled and reports a failure.
    void waitForGraph() noexcept;

    // Runs the work of a body on the arena. A failure kills the pipeline through raise.
    template <class Work>
    decltype(auto) guarded(Work&& work, const std::source_location& where = std::source_location::current());
    // Runs the work of a body on the pushing thread. A failure kills the pipeline without
    // leaving the body, which gives `fallback`; push then finds the pipeline dead.
    template <class Work, class Result>
    Result contained(Work&& work, Result fallback,
                     const std::source_location& where = std::source_location::current()) noexcept;
    // Kills the pipeline with the failure as an error with the body's location and throws it.
    [[noreturn]] void raise(const std::exception& cause, const std::source_location& where);
    void failAt(const std::exception& cause, const std::source_location& where) noexcept;
    // Marks the pipeline dead, keeps the first failure and cancels the graph.
    void fail(std::exception_ptr error) noexcept;
    void releaseGraphWait() noexcept;
    // Posts the stored failure once, from whichever thread gets here first; a later caller
    // returns once that post is out, so that nothing said after it comes before it.
    void reportFailure() noexcept;
    [[noreturn]] void throwDead();

    // A result stops being owed just before it is filed: whoever sees the set complete
    // sees the count that admits the next one.
    void deliver(cv::UMatmeta frame);

    // The stages the output nodes share; each returns a new frame, or the input when it
    // has nothing to do.
    cv::UMatmeta undistort(cv::UMatmeta frame) const;
    cv::UMatmeta irImage(const cv::UMatmeta& frame, int type, float gammaInverse);
    cv::UMatmeta pointcloud(const cv::UMatmeta& depth, int type, bool flip);

    Owner& owner_;
    Log& log_;
    std::unique_ptr<media::Decoder> decoder_;
    // Every conversion this pipeline causes, in its stages, the body-tracking model and the
    // user model's program: the software rows, and its decoder's rows when it has one.
    media::Transcoder transcoder_;
    tbb::task_arena arena_{tbb::task_arena::automatic, 1, tbb::task_arena::priority::normal};
    tbb::task_group_context context_{tbb::task_group_context::isolated};
    tbb::flow::graph graph_{context_};

    std::atomic<bool> dead_{false};
    // Guards the first failure, its report and the wait holder; never held while waiting
    // for the graph or for a body.
    std::mutex failureMutex_;
    std::condition_variable reported_;
    std::unique_ptr<GraphWaitHolder> graphWait_;
    std::exception_ptr error_;
    Report report_ = Report::none;

    ThreadObserver observer_;
    std::size_t nodeConcurrency_;
    std::atomic<int> inFlight_{0};
    int resultsPerSet_ = 0;
    int inFlightLimit_ = 0;
    // Fixed while the sensor is open (their setters refuse), so read once.
    AlignData align_;
    media::FourCC colorFormat_;
    bool skeletonOutput_;
    bool anyMatrixOutput_;
    LiveSettings live_;
    std::shared_ptr<Model::BodyTrackingModel> model_;
    FrameSetStore<OutputSet> outputStore_{"output", media::FrameType::none};
    // Held while skeletons are updated and numbered, so that they are numbered in the order
    // the workers updated them.
    std::mutex skeletonOrder_;
    SkeletonTransitions transitions_;
    // A set is taken from the store and given its transitions as one.
    std::mutex takeMutex_;
    ActionList actions_;
    std::unique_ptr<InferenceRunner> runner_;

    AdmissionNode admission_;
    TrackingNode tracking_;
    MetadataNode metadata_;
    SkeletonsNode skeletons_;
    ConversionNode conversion_;
    AssemblyNode assembly_;
    BroadcastNode broadcast_;
    OutputNode depthOutput_;
    OutputNode colorOutput_;
    OutputNode irOutput_;
    OutputNode playerOutput_;
    OutputNode pointcloudOutput_;

    // Waits for the graph on a thread of its own, which joins the arena in the slot kept for
    // it: an arena task would hold a worker of the process-wide pool for the pipeline's whole
    // life, and with as many open objects as workers the next one would get none.
    std::thread waiter_;
};

// Construction

template <class Owner, class Log>
Pipeline<Owner, Log>::Pipeline(Owner& owner, Log& log)
    : owner_(owner),
      log_(log),
      decoder_(decoderFor(owner.settings.pipeline)),
      transcoder_(decoder_.get()),
      observer_(arena_, owner.openclEntry.key()),
      nodeConcurrency_(concurrencyOf(owner)),
      align_(static_cast<AlignData>(owner.settings.driver.align)),
      colorFormat_(colorFormatOf(owner.settings.driver.colormap)),
      skeletonOutput_(owner.settings.driver.skeleton != 0),
      anyMatrixOutput_(owner.settings.driver.depthmap != 0 || owner.settings.driver.colormap != 0 ||
                       owner.settings.driver.irmap != 0 || owner.settings.driver.playermap != 0 ||
                       owner.settings.pipeline.pointcloud != 0),
      admission_(graph_, nodeConcurrency_, Admission{this}),
      tracking_(graph_, nodeConcurrency_, Tracking{this}),
      metadata_(graph_, nodeConcurrency_, Metadata{this}),
      skeletons_(graph_, nodeConcurrency_, Skeletons{this}),
      conversion_(graph_, nodeConcurrency_, Conversion{this}),
      assembly_(graph_, nodeConcurrency_, Assembly{this}),
      broadcast_(graph_),
      depthOutput_(graph_, nodeConcurrency_, DepthOutput{this}),
      colorOutput_(graph_, nodeConcurrency_, ColorOutput{this}),
      irOutput_(graph_, nodeConcurrency_, IrOutput{this}),
      playerOutput_(graph_, nodeConcurrency_, PlayerOutput{this}),
      pointcloudOutput_(graph_, nodeConcurrency_, PointcloudOutput{this})
{
    observer_.observe(true);
    refreshSettings();
    countResults();
    media::FrameType expected = connectNodes();
    setUpInference();
    if (runner_)
        expected |= media::FrameType::inference_tensor;
    outputStore_.setExpectedMask(expected);
    startGraph();
    waiter_ = std::thread([this] { waitForGraph(); });
}

// The hardware decoder for @transcoder "intelmedia", exactly; none for any other value.
template <class Owner, class Log>
std::unique_ptr<media::Decoder> Pipeline<Owner, Log>::decoderFor(const PipelineSettings& settings)
{
    if (settings.transcoder != "intelmedia")
        return nullptr;
    if (!settings.makeDecoder)
        throw std::runtime_error("Hardware decoding is not available in this build");
    return settings.makeDecoder();
}

template <class Owner, class Log>
std::size_t Pipeline<Owner, Log>::concurrencyOf(const Owner& owner)
{
    const bool sequent = owner.pipelineMode != nullptr && std::string_view(owner.pipelineMode->s_name) == "sequent";
    return sequent ? 1 : 3;
}

template <class Owner, class Log>
media::FourCC Pipeline<Owner, Log>::colorFormatOf(std::int32_t colormap)
{
    for (const auto& entry : colorFormatTable)
        if (entry.value == colormap)
            return entry.fourcc;
    return media::fourcc::none;
}

// What one admitted set owes: a result per enabled output, and one for the skeletons; the
// player map counts twice, for its tracking and for its image.
template <class Owner, class Log>
void Pipeline<Owner, Log>::countResults()
{
    const auto& s = settings();
    resultsPerSet_ = static_cast<int>(tracks()) + static_cast<int>(s.driver.depthmap != 0) +
                     static_cast<int>(s.driver.colormap != 0) + static_cast<int>(s.driver.irmap != 0) +
                     static_cast<int>(s.driver.playermap != 0) + static_cast<int>(s.pipeline.pointcloud != 0);
    inFlightLimit_ = resultsPerSet_ * static_cast<int>(nodeConcurrency_);
}

// The edges the settings choose, and the results that make an output set complete.
template <class Owner, class Log>
media::FrameType Pipeline<Owner, Log>::connectNodes()
{
    using tbb::flow::make_edge;
    using tbb::flow::output_port;
    const auto& s = settings();
    media::FrameType expected;

    if (tracks()) {
        model_ = owner_.oak.bodyModel;
        if (!model_)
            throw std::runtime_error("Body tracking is not available in this build");
        make_edge(output_port<0>(admission_), tracking_);
        make_edge(output_port<0>(tracking_), metadata_);
        make_edge(output_port<0>(metadata_), skeletons_);
        make_edge(output_port<0>(skeletons_), assembly_);
        if (s.driver.skeleton != 0)
            expected |= media::FrameType::body;
    } else {
        make_edge(output_port<0>(admission_), conversion_);
        make_edge(conversion_, assembly_);
    }
    make_edge(assembly_, broadcast_);
    if (s.driver.depthmap != 0) {
        make_edge(broadcast_, depthOutput_);
        expected |= media::FrameType::depth;
    }
    if (s.driver.colormap != 0) {
        make_edge(broadcast_, colorOutput_);
        expected |= media::FrameType::color;
    }
    if (s.driver.irmap != 0) {
        make_edge(broadcast_, irOutput_);
        expected |= media::FrameType::ir;
    }
    if (s.driver.playermap != 0) {
        make_edge(broadcast_, playerOutput_);
        expected |= media::FrameType::player;
    }
    if (s.pipeline.pointcloud != 0) {
        make_edge(broadcast_, pointcloudOutput_);
        expected |= media::FrameType::pointcloud;
    }
    return expected;
}

// A user model, when the runtime for it is present: its input program and its session.
template <class Owner, class Log>
void Pipeline<Owner, Log>::setUpInference()
{
    const auto& s = settings();
    if (!hasMachineLearningRuntime || s.inference.model.empty())
        return;
    if (s.driver.colormap == 0)
        throw std::runtime_error("Inference requires @colormap");
    if (s.inference.input.empty())
        throw std::runtime_error("Invalid @mlinput");
    if (!s.inference.engine)
        throw std::runtime_error("Inference is not available in this build");
    // The first atom names the input image; the colour image is the one there is.
    actions_ = s.inference.engine->parseActions(std::span<const ActionToken>(s.inference.input).subspan(1));
    const std::filesystem::path model =
        s.inference.model.is_absolute() ? s.inference.model
                                        : std::filesystem::path(getMainDllDirectory()) / s.inference.model;
    checkModelFile(model, "@mlmodel");
    runner_ = s.inference.engine->makeRunner(model, s.inference.compute, s.inference.device);
    if (!runner_)
        throw std::runtime_error("Inference is not available in this build");
}

// Binds the graph to this pipeline's arena (a reset re-attaches it to the arena that runs
// it) with its one reserved wait.
template <class Owner, class Log>
void Pipeline<Owner, Log>::startGraph()
{
    if (!arena_.is_active())
        arena_.initialize();
    arena_.execute([this] {
        graph_.reset();
        auto holder = std::make_unique<GraphWaitHolder>(graph_);
        std::lock_guard guard(failureMutex_);
        graphWait_ = std::move(holder);
    });
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::refreshSettings()
{
    const auto& s = settings();
    live_.onlyPlayers.store(s.tracking.onlyPlayers);
    live_.undistort.store(s.driver.undistort != 0);
    live_.depthScale.store(owner_.mmToUnits);
    // A box without the point-cloud output has four entries.
    static constexpr std::array<std::int32_t, outputCount> fallback{CV_32SC1, CV_8UC1, CV_32SC1, CV_32SC1, CV_32FC3};
    for (std::size_t i = 0; i < outputCount; ++i)
        live_.outputTypes[i].store(i < owner_.outputTypes.size() ? static_cast<std::int32_t>(owner_.outputTypes[i]) : fallback[i]);
}

// Execution

template <class Owner, class Log>
void Pipeline<Owner, Log>::push(const DeviceSet& set)
{
    if (dead())
        throwDead();
    // The stages that run inline do their image work on this thread.
    media::ocl_bind_device(owner_.openclEntry.key());
    const bool admitted = admission_.try_put(set);
    // A stage that ran here may have failed.
    if (dead())
        throwDead();
    if (!admitted)
        throw std::runtime_error("Pipeline overload, dropped frame");
}

template <class Owner, class Log>
typename Pipeline<Owner, Log>::OutputSet Pipeline<Owner, Log>::take()
{
    if (dead())
        throwDead();
    media::ocl_bind_device(owner_.openclEntry.key());
    std::scoped_lock taking(takeMutex_);
    OutputSet set = outputStore_.take();
    set.payload = transitions_.carryInto(std::move(set.payload));
    return set;
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::throwDead()
{
    reportFailure();
    throw std::runtime_error("Internal error pipeline dead");
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::waitForGraph() noexcept
{
    try {
        graph_.wait_for_all();
    } catch (const utility::runtime_error_location&) {
        // Raised by a body, which stored it.
    } catch (const std::exception& e) {
        fail(std::make_exception_ptr(
            utility::runtime_error_location("pipeline enqueue ", e, std::source_location::current())));
    } catch (...) {
        fail(std::make_exception_ptr(utility::runtime_error_location(
            "pipeline enqueue ", std::runtime_error("unknown exception"), std::source_location::current())));
    }
    reportFailure();
}

// Failure

template <class Owner, class Log>
template <class Work>
decltype(auto) Pipeline<Owner, Log>::guarded(Work&& work, const std::source_location& where)
{
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& e) {
        raise(e, where);
    } catch (...) {
        raise(std::runtime_error("unknown exception"), where);
    }
}

template <class Owner, class Log>
template <class Work, class Result>
Result Pipeline<Owner, Log>::contained(Work&& work, Result fallback, const std::source_location& where) noexcept
{
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& e) {
        failAt(e, where);
    } catch (...) {
        failAt(std::runtime_error("unknown exception"), where);
    }
    return fallback;
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::raise(const std::exception& cause, const std::source_location& where)
{
    utility::runtime_error_location failure(cause, where);
    fail(std::make_exception_ptr(failure));
    throw failure;
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::failAt(const std::exception& cause, const std::source_location& where) noexcept
{
    try {
        fail(std::make_exception_ptr(utility::runtime_error_location(cause, where)));
    } catch (...) {
        fail(std::current_exception());
    }
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::fail(std::exception_ptr error) noexcept
{
    std::unique_ptr<GraphWaitHolder> released;
    {
        std::lock_guard guard(failureMutex_);
        // The first failure is the cause; bodies still running fail after it.
        if (!error_)
            error_ = std::move(error);
        dead_.store(true);
        released = std::move(graphWait_);
    }
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::releaseGraphWait() noexcept
{
    std::unique_ptr<GraphWaitHolder> released;
    std::lock_guard guard(failureMutex_);
    released = std::move(graphWait_);
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::reportFailure() noexcept
{
    std::exception_ptr error;
    {
        std::unique_lock guard(failureMutex_);
        if (!error_ || report_ == Report::posted)
            return;
        if (report_ == Report::posting) {
            reported_.wait(guard, [this] { return report_ == Report::posted; });
            return;
        }
        report_ = Report::posting;
        error = error_;
    }
    try {
        std::rethrow_exception(error);
    } catch (const utility::runtime_error_location& e) {
        try {
            log_.logException(e);
        } catch (...) {
            // A post that cannot be made is lost; the pipeline is dead all the same.
        }
    } catch (...) {
    }
    {
        std::lock_guard guard(failureMutex_);
        report_ = Report::posted;
    }
    reported_.notify_all();
}

// Teardown

template <class Owner, class Log>
Pipeline<Owner, Log>::~Pipeline()
{
    {
        std::lock_guard guard(failureMutex_);
        dead_.store(true);
    }
    releaseGraphWait();
    if (waiter_.joinable())
        waiter_.join();
    try {
        // Returns once the bodies still running have ended: a wait that ends in a failure
        // can return before them.
        graph_.wait_for_all();
    } catch (const utility::runtime_error_location&) {
        // A body that failed after the first failure, which is the one reported.
    } catch (const std::exception& e) {
        failAt(e, std::source_location::current());
    } catch (...) {
        failAt(std::runtime_error("unknown exception"), std::source_location::current());
    }
    reportFailure();
}

// Node bodies

template <class Owner, class Log>
void Pipeline<Owner, Log>::Admission::operator()(const DeviceSet& set,
                                                 typename AdmissionNode::output_ports_type& ports) const noexcept
{
    Pipeline& p = *pipeline;
    p.contained(
        [&] {
            const int owed = p.inFlight_.fetch_add(p.resultsPerSet_);
            if (owed + p.resultsPerSet_ > p.inFlightLimit_) {
                p.inFlight_.fetch_sub(p.resultsPerSet_);
                return false;
            }
            return std::get<0>(ports).try_put(set);
        },
        false);
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::Tracking::operator()(const DeviceSet& set,
                                                typename TrackingNode::output_ports_type& ports) const
{
    Pipeline& p = *pipeline;
    p.guarded([&] {
        if (p.model_->infer(p.transcoder_, toUMatmetaCapture<std::shared_ptr<nlohmann::json>>(set)))
            std::get<0>(ports).try_put(true);
        else
            p.inFlight_.fetch_sub(p.resultsPerSet_);
    });
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::Metadata::operator()(bool, typename MetadataNode::output_ports_type& ports) const
{
    Pipeline& p = *pipeline;
    p.guarded([&] {
        TrackedSet result = p.model_->popResult();
        if (result.flags != media::FrameType::none)
            std::get<0>(ports).try_put(std::move(result));
        else
            p.inFlight_.fetch_sub(p.resultsPerSet_);
    });
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::Skeletons::operator()(const TrackedSet& set,
                                                 typename SkeletonsNode::output_ports_type& ports) const
{
    Pipeline& p = *pipeline;
    p.guarded([&] {
        std::shared_ptr<OutputSet> tracked;
        {
            std::scoped_lock order(p.skeletonOrder_);
            tracked = std::make_shared<OutputSet>(p.model_->skeletons(set));
            if (tracked->payload)
                p.transitions_.record(*tracked->payload);
        }
        p.inFlight_.fetch_sub(1);
        if (p.skeletonOutput_)
            p.outputStore_.put(tracked->payload);
        if (p.anyMatrixOutput_)
            std::get<0>(ports).try_put(std::move(tracked));
    });
}

template <class Owner, class Log>
typename Pipeline<Owner, Log>::SharedSet
Pipeline<Owner, Log>::Conversion::operator()(const DeviceSet& set) const noexcept
{
    return pipeline->contained(
        [&] { return std::make_shared<OutputSet>(toUMatmetaCapture<std::shared_ptr<trackedSkeletons_t>>(set)); },
        SharedSet());
}

// A set whose conversion failed comes as a null pointer, from a pipeline already dead.
template <class Owner, class Log>
typename Pipeline<Owner, Log>::SharedSet Pipeline<Owner, Log>::Assembly::operator()(const SharedSet& input) const
{
    Pipeline& p = *pipeline;
    if (!input)
        return nullptr;
    return p.guarded([&] {
        auto assembled = std::make_shared<OutputSet>();
        assembled->time = input->time;
        cv::UMatmeta initial = input->depth;
        initial.frameType = media::FrameType::initial_depth;
        assembled->add(std::move(initial));
        auto [depth, player] = alignToColor(input->depth, input->player, p.align_);
        assembled->add(std::move(depth));
        assembled->add(std::move(player));
        assembled->add(input->color);
        assembled->add(input->ir);
        return assembled;
    });
}

template <class Owner, class Log>
tbb::flow::continue_msg Pipeline<Owner, Log>::DepthOutput::operator()(const SharedSet& input) const
{
    Pipeline& p = *pipeline;
    if (!input)
        return {};
    p.guarded([&] {
        const OutputSet& set = *input;
        cv::UMatmeta frame = onlyPlayers(set.depth, set.player, std::nullopt, p.live_.onlyPlayers.load());
        frame = p.undistort(std::move(frame));
        p.deliver(convertOutput(frame, p.outputType(depthOutput), p.live_.depthScale.load()));
    });
    return {};
}

template <class Owner, class Log>
tbb::flow::continue_msg Pipeline<Owner, Log>::ColorOutput::operator()(const SharedSet& input) const
{
    Pipeline& p = *pipeline;
    if (!input)
        return {};
    p.guarded([&] {
        const OutputSet& set = *input;
        const cv::UMatmeta source = alignToColor(set.initial_depth, set.color, p.align_).second;
        cv::UMatmeta frame = source.convert(p.transcoder_, p.colorFormat_, CV_8U, true);
        frame = onlyPlayers(frame, set.player, std::nullopt, p.live_.onlyPlayers.load());
        frame = p.undistort(std::move(frame));
        const int depth = CV_MAT_DEPTH(p.outputType(colorOutput));
        frame = convertOutput(frame, depth, depth == CV_8U ? 1.0 : 1.0 / 255.0);
        if (!p.runner_) {
            p.deliver(std::move(frame));
            return;
        }
        p.outputStore_.put(std::move(frame));

        // The user model's tensors complete the same set as the colour image.
        const cv::UMatmeta prepared = applyActions(p.actions_, source, p.transcoder_);
        std::vector<cv::UMatmeta> tensors = p.runner_->run(std::span<const cv::UMatmeta>(&prepared, 1));
        const std::vector<std::string>& names = p.runner_->outputNames();
        typename FrameSetStore<OutputSet>::NamedFrames named;
        named.reserve(tensors.size());
        for (std::size_t i = 0; i < tensors.size(); ++i) {
            tensors[i].sequence = source.sequence;
            tensors[i].time = source.time;
            named.emplace_back(i < names.size() ? names[i] : std::string(), std::move(tensors[i]));
        }
        p.inFlight_.fetch_sub(1);
        p.outputStore_.put(std::move(named));
    });
    return {};
}

template <class Owner, class Log>
tbb::flow::continue_msg Pipeline<Owner, Log>::IrOutput::operator()(const SharedSet& input) const
{
    Pipeline& p = *pipeline;
    if (!input)
        return {};
    p.guarded([&] {
        const OutputSet& set = *input;
        cv::UMatmeta frame = alignToColor(set.initial_depth, set.ir, p.align_).second;
        frame = onlyPlayers(frame, set.player, std::nullopt, p.live_.onlyPlayers.load());
        frame = p.undistort(std::move(frame));
        p.deliver(p.irImage(frame, p.outputType(irOutput), p.owner_.settings.pipeline.irGammaInverse.load()));
    });
    return {};
}

template <class Owner, class Log>
tbb::flow::continue_msg Pipeline<Owner, Log>::PlayerOutput::operator()(const SharedSet& input) const
{
    Pipeline& p = *pipeline;
    if (!input)
        return {};
    p.guarded([&] {
        const cv::UMatmeta frame = p.undistort(input->player);
        p.deliver(convertOutput(frame, p.outputType(playerOutput), 1.0));
    });
    return {};
}

template <class Owner, class Log>
tbb::flow::continue_msg Pipeline<Owner, Log>::PointcloudOutput::operator()(const SharedSet& input) const
{
    Pipeline& p = *pipeline;
    if (!input)
        return {};
    p.guarded([&] {
        const OutputSet& set = *input;
        const std::int32_t bits = p.live_.onlyPlayers.load();
        const cv::UMatmeta depth = onlyPlayers(set.depth, set.player, (bits & OnlyPlayers::pointcloud) != 0, bits);
        p.deliver(p.pointcloud(depth, p.outputType(pointcloudOutput), p.owner_.settings.driver.flipX.load()));
    });
    return {};
}

template <class Owner, class Log>
void Pipeline<Owner, Log>::deliver(cv::UMatmeta frame)
{
    inFlight_.fetch_sub(1);
    outputStore_.put(std::move(frame));
}

// Stages

// With @undistort, a frame goes through its camera's maps, which mirror it too with @flipx;
// a UYVY frame, or one whose camera has no maps, is mirrored as without @undistort.
template <class Owner, class Log>
cv::UMatmeta Pipeline<Owner, Log>::undistort(cv::UMatmeta frame) const
{
    if (frame.image.empty())
        return frame;
    if (live_.undistort.load() && frame.format != media::fourcc::uyvy) {
        // Map 1 and 2 of the depth camera, then of the colour camera; copies share them, so
        // the lock is held only to take them.
        const std::size_t first = frame.frameType == media::FrameType::color ? 2 : 0;
        const auto [map1, map2] = owner_.oak.cache.read([first](const CachedTables::Tables& tables) {
            return std::pair{tables.undistortMaps[first], tables.undistortMaps[first + 1]};
        });
        if (!map1.empty())
            return remapFrame(frame, map1, map2);
    }
    return owner_.settings.driver.flipX.load() ? frame.flip(1) : frame;
}

// The infrared output image, raised to the inverse gamma by the object's kernel.
template <class Owner, class Log>
cv::UMatmeta Pipeline<Owner, Log>::irImage(const cv::UMatmeta& frame, int type, float gammaInverse)
{
    return infraredImage(frame, type, gammaInverse, owner_.imageProcessor);
}

// Points of the depth frame through the device's ray table; all zero while there is no
// table (the device is not started, or its pose not yet published).
template <class Owner, class Log>
cv::UMatmeta Pipeline<Owner, Log>::pointcloud(const cv::UMatmeta& depth, int type, bool flip)
{
    if (depth.image.empty())
        return {};
    // The table and its origin of one update, taken together under the lock.
    const PointCloudTables tables = owner_.oak.cache.pointCloud();
    cv::UMatmeta cloud;
    if (tables.lut.empty()) {
        cloud = cv::UMatmeta(depth.image.size(), type, cv::Scalar::all(0), depth.image.usageFlags);
    } else {
        cloud = cv::UMatmeta(depth.image.size(), type, depth.image.usageFlags);
        owner_.imageProcessor.template lut_pointcloud<unsigned short>(depth, tables.lut, cloud.image,
                                                                      tables.translation, flip);
    }
    cloud.format = CV_MAT_CN(type) == 3 ? media::fourcc::rw3f : media::fourcc::rw4f;
    cloud.frameType = media::FrameType::pointcloud;
    cloud.sequence = depth.sequence;
    cloud.time = depth.time;
    return cloud;
}

} // namespace kx::Sensor
