// The capture pipeline: one per open sensor, a oneTBB flow graph in a task arena of its own
// that carries each device frame set through admission, conversion (or body tracking),
// assembly and one stage per enabled output into its output store.
//
//   admission -+-> conversion ------------------------+-> assembly -> broadcast -+-> depthOutput
//              |                                      |                         +-> colorOutput -> inference
//              +-> tracking -> metadata -> skeletons -+                         |                (with @mlmodel)
//                  (with @skeleton or @playermap)                               +-> irOutput
//                                                                               +-> playerOutput
//                                                                               +-> pointcloudOutput
//
// Every node exists in every pipeline; the settings at construction choose the edges. The
// admission and conversion nodes are lightweight: they run on the thread that pushes (the
// Max thread in bang). Every other body runs on the arena's threads, each of which binds the
// object's OpenCL context when it enters the arena (OpenclObserver).
//
// An admitted set owes a result per enabled output and one for its skeletons; admission
// drops a set that would leave more owed than the node concurrency allows for. With a user
// model the colour result is owed until the model's tensors are filed with it, and a
// picture the model fails on costs that result only: the set goes out without its outputs.
//
// What the pipeline reads of its owner and its log: PipelineOwner and FailureLog. A failure
// of any body kills the pipeline and is posted once (GraphRun), but for a malformed frame,
// which is the frame's fault: its set is given up, counted and the frame said once per
// stream (MalformedFrames), and the next set goes through; and for the user model's failure
// on a picture, which costs that result only (UserModel). The image of each output is made
// by OutputImages.
#pragma once

#include "media/Capture.h"
#include "media/Decoder.h"
#include "media/FrameSetStore.h"
#include "media/FrameType.h"
#include "media/MalformedFrame.h"
#include "media/OclContexts.h"
#include "media/TensorDocument.h"
#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "pipeline/ChosenOutputs.h"
#include "pipeline/FrameStages.h"
#include "pipeline/GraphRun.h"
#include "pipeline/MalformedFrames.h"
#include "pipeline/OpenclObserver.h"
#include "pipeline/OutputImages.h"
#include "pipeline/PipelineOwner.h"
#include "pipeline/UserModel.h"
#include "sensor/DeviceFrameTraits.h"
#include "sensor/DeviceSetFrames.h"
#include "sensor/SensorTypes.h"
#include "pipeline/PipelineSettings.h"
#include "sensor/Settings.h"
#include "tracking/BodyTrackingModel.h"
#include "tracking/SkeletonTransitions.h"
#include "tracking/TrackedSkeletons.h"

#include <oneapi/tbb/flow_graph.h>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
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
    // decoder that cannot be made. (The owner names its pipeline's type while it is still
    // incomplete, so the constructor, not the class, states what it needs.)
    Pipeline(Owner& owner, Log& log)
        requires PipelineOwner<Owner> && FailureLog<Log>;
    // Cancels the graph, waits for the bodies still running and only then lets the nodes
    // go; reports nothing for a running pipeline.
    ~Pipeline() { run_.stop(); }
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

    bool dead() const noexcept { return run_.dead(); }

    // The warnings of the malformed frames found since the last call: the first of each
    // stream, once for the pipeline's life, as "Malformed depth frame: " and the check's
    // text. The owner posts them on its own thread.
    std::vector<std::string> takeMalformedFrameWarnings() { return malformed_.takeWarnings(); }
    // The sets given up for a malformed frame.
    std::uint64_t setsGivenUp() const { return malformed_.sets(); }
    // What is to be said of the user model's results that do not go out whole, found since
    // the last call (when the session was made, or in a result): each output left out, and
    // the first picture the model or its program failed on, once per pipeline (ModelLedger).
    std::vector<std::string> takeModelNotices() { return userModel_.takeNotices(); }

    // Reads again the settings that may change while the sensor is open and that the
    // stages read on every set: @onlyplayers, @undistort, the depth scale and the matrix
    // outputs' element types. The owner calls it on the thread that changed one of them.
    // (@flipx and @irgamma are atomics of the settings and read as they are.)
    void refreshSettings() { images_.refresh(); }

private:
    // Node types.
    using AdmissionNode =
        tbb::flow::multifunction_node<DeviceSet, std::tuple<DeviceSet>, tbb::flow::rejecting_lightweight>;
    using TrackingNode = tbb::flow::multifunction_node<DeviceSet, std::tuple<bool>, tbb::flow::queueing>;
    using MetadataNode = tbb::flow::multifunction_node<bool, std::tuple<TrackedSet>, tbb::flow::queueing>;
    using SkeletonsNode = tbb::flow::multifunction_node<TrackedSet, std::tuple<SharedSet>, tbb::flow::queueing>;
    using ConversionNode = tbb::flow::function_node<DeviceSet, SharedSet, tbb::flow::queueing_lightweight>;
    using AssemblyNode = tbb::flow::function_node<SharedSet, SharedSet, tbb::flow::queueing>;
    using BroadcastNode = tbb::flow::broadcast_node<SharedSet>;
    using OutputNode = tbb::flow::function_node<SharedSet, tbb::flow::continue_msg, tbb::flow::queueing>;
    using ColorOutputNode = tbb::flow::multifunction_node<SharedSet, std::tuple<cv::UMatmeta>, tbb::flow::queueing>;
    using InferenceNode = tbb::flow::function_node<cv::UMatmeta, tbb::flow::continue_msg, tbb::flow::queueing>;

    // Node bodies, in data-flow order; a body that fails kills the pipeline. Admission and
    // conversion cannot throw: oneTBB runs a body on the thread that puts into its node only
    // when the body cannot throw.
    struct Admission {
        Pipeline& p;
        void operator()(const DeviceSet& set, typename AdmissionNode::output_ports_type& ports) const noexcept
        {
            p.run_.contained(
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
    };
    struct Tracking {
        Pipeline& p;
        void operator()(const DeviceSet& set, typename TrackingNode::output_ports_type& ports) const
        {
            p.stage(p.resultsPerSet_, [&] {
                if (p.model_->infer(p.transcoder_, toUMatmetaCapture<std::shared_ptr<nlohmann::json>>(set)))
                    std::get<0>(ports).try_put(true);
                else
                    p.inFlight_.fetch_sub(p.resultsPerSet_);
            });
        }
    };
    struct Metadata {
        Pipeline& p;
        void operator()(bool, typename MetadataNode::output_ports_type& ports) const
        {
            p.run_.guarded([&] {
                TrackedSet result = p.model_->popResult();
                if (result.flags != media::FrameType::none)
                    std::get<0>(ports).try_put(std::move(result));
                else
                    p.inFlight_.fetch_sub(p.resultsPerSet_);
            });
        }
    };
    struct Skeletons {
        Pipeline& p;
        void operator()(const TrackedSet& set, typename SkeletonsNode::output_ports_type& ports) const
        {
            p.run_.guarded([&] {
                auto tracked =
                    std::make_shared<OutputSet>(p.transitions_.record([&] { return p.model_->skeletons(set); }));
                p.inFlight_.fetch_sub(1);
                if (p.outputs_.any(media::FrameType::body))
                    p.outputStore_.put(tracked->payload);
                if (p.anyMatrixOutput_)
                    std::get<0>(ports).try_put(std::move(tracked));
            });
        }
    };
    struct Conversion {
        Pipeline& p;
        SharedSet operator()(const DeviceSet& set) const noexcept
        {
            return p.inlineStage(
                p.resultsPerSet_,
                [&] {
                    return std::make_shared<OutputSet>(toUMatmetaCapture<std::shared_ptr<trackedSkeletons_t>>(set));
                },
                SharedSet());
        }
    };
    // A set whose conversion failed or was given up comes as a null pointer.
    struct Assembly {
        Pipeline& p;
        SharedSet operator()(const SharedSet& input) const
        {
            if (!input)
                return nullptr;
            return p.run_.guarded([&] {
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
    };
    struct DepthOutput {
        Pipeline& p;
        tbb::flow::continue_msg operator()(const SharedSet& input) const
        {
            return p.outputBody(input, [&](const OutputSet& set) { p.deliver(p.images_.depth(set)); });
        }
    };
    // With a user model the colour image is filed still owed, and the camera's image it was
    // made from goes on to the model.
    struct ColorOutput {
        Pipeline& p;
        void operator()(const SharedSet& input, typename ColorOutputNode::output_ports_type& ports) const
        {
            p.outputBody(input, [&](const OutputSet& set) {
                auto [source, image] = p.images_.color(set);
                if (!p.userModel_)
                    return p.deliver(std::move(image));
                p.outputStore_.put(std::move(image));
                std::get<0>(ports).try_put(std::move(source));
            });
        }
    };
    // The user model's tensors, under its output names, complete the set of the colour image,
    // with their set document: written here, once per result, so that the bang that sends
    // it only hands the text to the host. A result the model or its program could not make
    // completes the set without tensors (UserModel says why, once).
    struct Inference {
        Pipeline& p;
        tbb::flow::continue_msg operator()(const cv::UMatmeta& source) const
        {
            p.stage(1, [&] {
                UserModel::Tensors tensors = p.userModel_.tensors(source, p.transcoder_);
                std::shared_ptr<const std::string> document;
                if (std::optional<std::string> text = media::tensorSetText(tensors))
                    document = std::make_shared<const std::string>(std::move(*text));
                p.inFlight_.fetch_sub(1);
                p.outputStore_.put(source, std::move(tensors), std::move(document));
            });
            return {};
        }
    };
    struct IrOutput {
        Pipeline& p;
        tbb::flow::continue_msg operator()(const SharedSet& input) const
        {
            return p.outputBody(input, [&](const OutputSet& set) { p.deliver(p.images_.ir(set)); });
        }
    };
    struct PlayerOutput {
        Pipeline& p;
        tbb::flow::continue_msg operator()(const SharedSet& input) const
        {
            return p.outputBody(input, [&](const OutputSet& set) { p.deliver(p.images_.player(set)); });
        }
    };
    struct PointcloudOutput {
        Pipeline& p;
        tbb::flow::continue_msg operator()(const SharedSet& input) const
        {
            return p.outputBody(input, [&](const OutputSet& set) { p.deliver(p.images_.pointcloud(set)); });
        }
    };

    using AdmissionPorts = typename AdmissionNode::output_ports_type;
    static_assert(noexcept(std::declval<const Admission&>()(DeviceSet(), std::declval<AdmissionPorts&>())) &&
                      noexcept(std::declval<const Conversion&>()(DeviceSet())),
                  "admission and conversion must not throw, or oneTBB runs them as tasks");

    // What every output body does first: a set whose conversion failed or was given up
    // comes as a null pointer and is passed over; the work owes one result.
    template <class Work>
    tbb::flow::continue_msg outputBody(const SharedSet& input, Work&& work,
                                       const std::source_location& where = std::source_location::current())
    {
        if (input)
            stage(1, [&] { work(*input); }, where);
        return {};
    }

    // A body's work, on the arena (stage) or on the pushing thread (inlineStage). A
    // malformed frame costs its set, not the pipeline: the `owed` results the set still owes
    // to this body and those after it are owed no more, the set is counted and the frame said
    // (MalformedFrames), and the work gives an empty result (`fallback` inline). Any other
    // failure kills the pipeline, with the body's location.
    template <class Work>
    decltype(auto) stage(int owed, Work&& work, const std::source_location& where = std::source_location::current())
    {
        return run_.guarded([&] { return givingUpSet(owed, work); }, where);
    }
    template <class Work, class Result>
    Result inlineStage(int owed, Work&& work, Result fallback,
                       const std::source_location& where = std::source_location::current()) noexcept
    {
        return run_.contained([&] { return givingUpSet(owed, work); }, std::move(fallback), where);
    }
    template <class Work>
    std::invoke_result_t<Work&> givingUpSet(int owed, Work& work)
    {
        try {
            return work();
        } catch (const media::MalformedFrame& malformed) {
            inFlight_.fetch_sub(owed);
            malformed_.record(malformed);
            return std::invoke_result_t<Work&>();
        }
    }

    // A result stops being owed just before it is filed: whoever sees the set complete
    // sees the count that admits the next one.
    void deliver(cv::UMatmeta frame)
    {
        inFlight_.fetch_sub(1);
        outputStore_.put(std::move(frame));
    }

    static std::unique_ptr<media::Decoder> decoderFor(const PipelineSettings& settings);
    static std::size_t concurrencyOf(const PipelineSettings& settings);

    // Body tracking's nodes are in use; needs the model.
    bool tracks() const noexcept { return bodyTrackingOn(settings().driver); }
    const auto& settings() const noexcept { return owner_.settings; }

    void countResults();
    cv::Size colorSize() const;
    std::shared_ptr<Model::BodyTrackingModel> bodyModel() const;
    media::FrameType connectNodes();

    // Members, in the order they are built.
    Owner& owner_;
    std::unique_ptr<media::Decoder> decoder_;
    // Every conversion this pipeline causes, in its stages, the body-tracking model and the
    // user model's program: the software rows, and its decoder's rows when it has one.
    media::Transcoder transcoder_;
    // The arena, the graph and its failure; stopped before the nodes go.
    GraphRun<Log> run_;
    OpenclObserver observer_;
    std::size_t nodeConcurrency_;
    std::atomic<int> inFlight_{0};
    int resultsPerSet_ = 0;
    int inFlightLimit_ = 0;
    // Fixed while the sensor is open (their setters refuse), so read once.
    AlignData align_;
    media::FrameType outputs_;
    bool anyMatrixOutput_;
    OutputImages<Owner> images_;
    std::shared_ptr<Model::BodyTrackingModel> model_;
    FrameSetStore<OutputSet> outputStore_{"output", media::FrameType::none};
    MalformedFrames malformed_;
    // Numbers the skeletons as they are made and gives a set taken what it is to tell.
    SkeletonTransitions transitions_;
    UserModel userModel_;

    // Nodes, in data-flow order.
    AdmissionNode admission_;
    TrackingNode tracking_;
    MetadataNode metadata_;
    SkeletonsNode skeletons_;
    ConversionNode conversion_;
    AssemblyNode assembly_;
    BroadcastNode broadcast_;
    OutputNode depthOutput_;
    ColorOutputNode colorOutput_;
    InferenceNode inference_;
    OutputNode irOutput_;
    OutputNode playerOutput_;
    OutputNode pointcloudOutput_;
};

// Construction

template <class Owner, class Log>
Pipeline<Owner, Log>::Pipeline(Owner& owner, Log& log)
    requires PipelineOwner<Owner> && FailureLog<Log>
    : owner_(owner),
      decoder_(decoderFor(owner.settings.pipeline)),
      transcoder_(decoder_.get()),
      run_(log),
      observer_(run_.arena(), owner.openclEntry.key()),
      nodeConcurrency_(concurrencyOf(owner.settings.pipeline)),
      align_(static_cast<AlignData>(owner.settings.driver.align)),
      outputs_(chosenOutputs(owner.settings.driver, owner.settings.pipeline)),
      anyMatrixOutput_(matrixOutputCount(outputs_) != 0),
      images_(owner, transcoder_, align_),
      admission_(run_.graph(), nodeConcurrency_, Admission{*this}),
      tracking_(run_.graph(), nodeConcurrency_, Tracking{*this}),
      metadata_(run_.graph(), nodeConcurrency_, Metadata{*this}),
      skeletons_(run_.graph(), nodeConcurrency_, Skeletons{*this}),
      conversion_(run_.graph(), nodeConcurrency_, Conversion{*this}),
      assembly_(run_.graph(), nodeConcurrency_, Assembly{*this}),
      broadcast_(run_.graph()),
      depthOutput_(run_.graph(), nodeConcurrency_, DepthOutput{*this}),
      colorOutput_(run_.graph(), nodeConcurrency_, ColorOutput{*this}),
      inference_(run_.graph(), nodeConcurrency_, Inference{*this}),
      irOutput_(run_.graph(), nodeConcurrency_, IrOutput{*this}),
      playerOutput_(run_.graph(), nodeConcurrency_, PlayerOutput{*this}),
      pointcloudOutput_(run_.graph(), nodeConcurrency_, PointcloudOutput{*this})
{
    observer_.observe(true);
    countResults();
    model_ = bodyModel();
    userModel_ = UserModel(settings().driver, settings().inference, colorSize());
    outputStore_.setExpectedMask(connectNodes());
    run_.start();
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
std::size_t Pipeline<Owner, Log>::concurrencyOf(const PipelineSettings& settings)
{
    return settings.mode == PipelineMode::sequent ? 1 : 3;
}

// What one admitted set owes: a result per enabled matrix output, and one for body tracking;
// the player map counts twice, for its tracking and for its image.
template <class Owner, class Log>
void Pipeline<Owner, Log>::countResults()
{
    resultsPerSet_ = static_cast<int>(tracks()) + matrixOutputCount(outputs_);
    inFlightLimit_ = resultsPerSet_ * static_cast<int>(nodeConcurrency_);
}

// The started colour camera's picture size, on which the user model's program is tried;
// empty without a colour camera.
template <class Owner, class Log>
cv::Size Pipeline<Owner, Log>::colorSize() const
{
    const CameraCalibration& color = owner_.oak.calibration.color;
    if (color.width <= 0 || color.height <= 0)
        return {};
    return {color.width, color.height};
}

// The device's body-tracking model when its nodes are in use; none otherwise.
template <class Owner, class Log>
std::shared_ptr<Model::BodyTrackingModel> Pipeline<Owner, Log>::bodyModel() const
{
    if (!tracks())
        return nullptr;
    if (!owner_.oak.bodyModel)
        throw std::runtime_error("Body tracking is not available in this build");
    return owner_.oak.bodyModel;
}

// The edges the settings choose, and the results that make an output set complete.
template <class Owner, class Log>
media::FrameType Pipeline<Owner, Log>::connectNodes()
{
    using media::FrameType;
    using tbb::flow::make_edge;
    using tbb::flow::output_port;

    if (tracks()) {
        make_edge(output_port<0>(admission_), tracking_);
        make_edge(output_port<0>(tracking_), metadata_);
        make_edge(output_port<0>(metadata_), skeletons_);
        make_edge(output_port<0>(skeletons_), assembly_);
    } else {
        make_edge(output_port<0>(admission_), conversion_);
        make_edge(conversion_, assembly_);
    }
    make_edge(assembly_, broadcast_);
    if (outputs_.any(FrameType::depth))
        make_edge(broadcast_, depthOutput_);
    if (outputs_.any(FrameType::color))
        make_edge(broadcast_, colorOutput_);
    if (userModel_)
        make_edge(output_port<0>(colorOutput_), inference_);
    if (outputs_.any(FrameType::ir))
        make_edge(broadcast_, irOutput_);
    if (outputs_.any(FrameType::player))
        make_edge(broadcast_, playerOutput_);
    if (outputs_.any(FrameType::pointcloud))
        make_edge(broadcast_, pointcloudOutput_);
    // A result per output that is on (the skeletons' for @skeleton alone, not for the player
    // map's tracking), and the model's tensors.
    return userModel_ ? outputs_ | FrameType::inference_tensor : outputs_;
}

// Execution

template <class Owner, class Log>
void Pipeline<Owner, Log>::push(const DeviceSet& set)
{
    if (dead())
        run_.throwDead();
    // The stages that run inline do their image work on this thread.
    media::ocl_bind_device(owner_.openclEntry.key());
    const bool admitted = admission_.try_put(set);
    // A stage that ran here may have failed.
    if (dead())
        run_.throwDead();
    if (!admitted)
        throw std::runtime_error("Pipeline overload, dropped frame");
}

template <class Owner, class Log>
typename Pipeline<Owner, Log>::OutputSet Pipeline<Owner, Log>::take()
{
    if (dead())
        run_.throwDead();
    media::ocl_bind_device(owner_.openclEntry.key());
    return transitions_.take([this] { return outputStore_.take(); });
}

} // namespace kx::Sensor
