/*
 * Builds the simulated running graph from a pipeline and moves its messages. The constructor sorts
 * the pipeline's XLinkOut streams, XLinkIn targets and node links into maps, then makes one runner
 * per node type it simulates. Each tick runs every runner with a sender that routes what it emits
 * along the links, either to other runners within the same tick or to output streams. Output
 * streams apply timestamp, delay, reorder and stall faults before pushing into the attached
 * transport. Host writes to input streams are queued under controlsMutex_ and handed to nodes at
 * the start of the next tick, and the expected order of calls is construct, attach, begin, then
 * tick repeatedly.
 */
#include "GraphRunner.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

#include "ColorCameraRunner.hpp"
#include "ControlJson.hpp"
#include "ImuRunner.hpp"
#include "MonoCameraRunner.hpp"
#include "ProbeScript.hpp"
#include "ScriptRunner.hpp"
#include "SensorModes.hpp"
#include "StereoDepthRunner.hpp"
#include "SyncRunner.hpp"
#include "SystemLoggerRunner.hpp"
#include "depthai/pipeline/datatype/Buffer.hpp"
#include "depthai/pipeline/datatype/CameraControl.hpp"
#include "depthai/pipeline/datatype/ImgFrame.hpp"
#include "depthai/pipeline/datatype/StereoDepthConfig.hpp"
#include "depthai/pipeline/datatype/SystemInformation.hpp"
#include "depthai/pipeline/node/Script.hpp"
#include "depthai/pipeline/node/XLinkIn.hpp"
#include "depthai/pipeline/node/XLinkOut.hpp"

namespace daisim {

namespace {
// Without cameras the device still keeps a 30 Hz heartbeat.
constexpr std::chrono::nanoseconds defaultPeriod{1000000000 / 30};
// A message held back for reordering arrives just after the next tick's.
constexpr std::chrono::nanoseconds afterTheNextTick{1};
// The size of the mono camera linked to an input of `node`, if one is.
std::optional<cv::Size> monoSizeFeeding(const dai::Pipeline& pipeline, dai::Node::Id node, const std::string& input)
{
    // Only links ending at this node's named input count, and the first whose source is a
    // MonoCamera decides. Its size comes from sensorSize of that camera's resolution.
    for (const auto& link : pipeline.getConnections()) {
        if (link.inputId != node || link.inputName != input)
            continue;
        for (const auto& other : pipeline.getAllNodes())
            if (const auto* mono = dynamic_cast<const dai::node::MonoCamera*>(other.get()); mono && other->id == link.outputId) {
                const Size size = sensorSize(mono->properties.resolution);
                return cv::Size(size.width, size.height);
            }
    }
    return std::nullopt;
}

// A metadata-only stream is simulated for the image frames of cameras and the stereo
// engine, whose attributes the simulator knows all of.
void checkMetadataOnly(const dai::Pipeline& pipeline, const std::set<dai::Node::Id>& outs)
{
    // route casts every message bound for a metadata-only XLinkOut to ImgFrame, so any other
    // source kind is refused here when the graph is built.
    for (const auto& link : pipeline.getConnections()) {
        if (outs.count(link.inputId) == 0)
            continue;
        for (const auto& source : pipeline.getAllNodes())
            if (source->id == link.outputId && !dynamic_cast<const dai::node::MonoCamera*>(source.get()) &&
                !dynamic_cast<const dai::node::ColorCamera*>(source.get()) &&
                !dynamic_cast<const dai::node::StereoDepth*>(source.get()))
                throw std::logic_error(std::string("XLinkOut metadata only from ") + source->getName() +
                                       " is not simulated");
    }
}

// The frame's attributes without its bytes.
std::shared_ptr<dai::ImgFrame> withoutData(const dai::ImgFrame& frame)
{
    // Only the attributes are set on a fresh frame; the source frame's bytes are not copied.
    auto copy = std::make_shared<dai::ImgFrame>();
    copy->setSize(frame.getWidth(), frame.getHeight())
        .setType(frame.getType())
        .setCategory(frame.getCategory())
        .setInstanceNum(frame.getInstanceNum())
        .setTimestamp(frame.getTimestamp())
        .setTimestampDevice(frame.getTimestampDevice())
        .setSequenceNum(frame.getSequenceNum());
    return copy;
}

// The message's time stamps as the wire carries them, to be faulted: a SystemInformation
// crosses it with its loads and temperatures alone.
dai::Buffer* stamped(dai::ADatatype& message)
{
    // A null result makes deliver skip timestamp faults. Messages that are not Buffers also give
    // null through the dynamic_cast.
    if (dynamic_cast<dai::SystemInformation*>(&message) != nullptr)
        return nullptr;
    return dynamic_cast<dai::Buffer*>(&message);
}

} // namespace

GraphRunner::GraphRunner(const dai::Pipeline& pipeline, SimDevice& device, Mode mode, const DeviceClock& clock,
                         bool idle)
    : device_(device), mode_(mode), clock_(clock), start_(clock.now()), period_(defaultPeriod)
{
    // Splits the XLink nodes by direction: XLinkOut ids map to their stream names, and XLinkIn ids
    // are kept only while the links are sorted.
    std::map<dai::Node::Id, std::string> inNodes;
    std::set<dai::Node::Id> metadataOnlyNodes;
    for (const auto& node : pipeline.getAllNodes()) {
        if (const auto* out = dynamic_cast<const dai::node::XLinkOut*>(node.get())) {
            outNodes_[out->id] = out->properties.streamName;
            if (out->properties.metadataOnly) {
                metadataOnly_.insert(out->properties.streamName);
                metadataOnlyNodes.insert(out->id);
            }
        } else if (const auto* in = dynamic_cast<const dai::node::XLinkIn*>(node.get()))
            inNodes[in->id] = in->properties.streamName;
    }
    checkMetadataOnly(pipeline, metadataOnlyNodes);
    // Creates an empty entry for every XLinkIn stream, so inputStreams() lists a stream even when
    // nothing is linked to it.
    for (const auto& [id, stream] : inNodes)
        inStreams_[stream];
    // Links leaving an XLinkIn go to inStreams_ and reach nodes only through applyControls. Every
    // other link is keyed by its source node and output name for route.
    for (const auto& link : pipeline.getConnections()) {
        if (auto in = inNodes.find(link.outputId); in != inNodes.end())
            inStreams_[in->second].push_back({link.inputId, link.inputName});
        else
            links_[{link.outputId, link.outputName}].push_back({link.inputId, link.inputName});
    }
    // With an idle graph runners_ stays empty, so no node runs and the period below falls back to
    // 30 Hz.
    if (!idle)
        makeRunners(pipeline);
    for (auto& [id, runner] : runners_)
        runner->prepare();
    // The graph runs from here, once its cameras have rendered their configurations.
    start_ = clock.now();
    // The period is the smallest positive frame period; runners reporting zero are ignored. For
    // example, periods of 33,333,333 ns and 16,666,666 ns give ticks every 16,666,666 ns.
    std::optional<std::chrono::nanoseconds> fastest;
    for (const auto& [id, runner] : runners_)
        if (const auto period = runner->framePeriod(); period.count() > 0 && (!fastest || period < *fastest))
            fastest = period;
    period_ = fastest.value_or(defaultPeriod);
}

void GraphRunner::makeRunners(const dai::Pipeline& pipeline)
{
    // Faults, spec and calibration are read once, when the runners are built.
    const Faults faults = device_.faults();
    const DeviceSpec spec = device_.spec();
    const dai::CalibrationHandler calibration(device_.eeprom());
    for (const auto& node : pipeline.getAllNodes()) {
        const dai::Node::Id id = node->id;
        // contexts_ owns each context so runners holding a reference to it keep a live object. The
        // lambda tells a runner whether one of its outputs has any link.
        auto context = std::make_unique<NodeContext>(NodeContext{
            device_, clock_, start_, calibration, spec,
            [this, id](const std::string& output) { return links_.count({id, output}) > 0; }});
        std::unique_ptr<NodeRunner> runner;
        // A Script gets a runner only when parseProbeScript accepts its text; any other script
        // node is left without one.
        if (const auto* script = dynamic_cast<const dai::node::Script*>(node.get())) {
            if (auto probe = parseProbeScript(script->properties.scriptText))
                runner = std::make_unique<ScriptRunner>(std::move(*probe), faults, clock_);
        } else if (const auto* mono = dynamic_cast<const dai::node::MonoCamera*>(node.get())) {
            runner = std::make_unique<MonoCameraRunner>(*mono, *context);
        } else if (const auto* color = dynamic_cast<const dai::node::ColorCamera*>(node.get())) {
            runner = std::make_unique<ColorCameraRunner>(*color, *context);
        } else if (const auto* stereo = dynamic_cast<const dai::node::StereoDepth*>(node.get())) {
            // The stereo runner gets the size of the mono camera on its "right" input, or nullopt
            // when none is linked there.
            runner = std::make_unique<StereoDepthRunner>(*stereo, *context, monoSizeFeeding(pipeline, id, "right"));
        } else if (const auto* sync = dynamic_cast<const dai::node::Sync*>(node.get())) {
            // A Sync is given the names of the inputs that actually have links.
            std::set<std::string> inputs;
            for (const auto& link : pipeline.getConnections())
                if (link.inputId == id)
                    inputs.insert(link.inputName);
            runner = std::make_unique<SyncRunner>(*sync, std::move(inputs), *context);
        } else if (const auto* imu = dynamic_cast<const dai::node::IMU*>(node.get())) {
            runner = std::make_unique<ImuRunner>(*imu, *context);
        } else if (const auto* logger = dynamic_cast<const dai::node::SystemLogger*>(node.get())) {
            runner = std::make_unique<SystemLoggerRunner>(*logger, *context);
            systemLoggers_.push_back(id);
        }
        // Nodes without a runner (XLinkIn, XLinkOut, unparsed scripts) are not in runnerOf_, so
        // route and applyControls drop messages addressed to them.
        if (!runner)
            continue;
        // runnerOf_ holds raw pointers owned by runners_. runners_ keeps the order of getAllNodes,
        // which is the order the runners run within a tick.
        runnerOf_[id] = runner.get();
        runners_.emplace_back(id, std::move(runner));
        contexts_.emplace(id, std::move(context));
    }
}

std::vector<std::string> GraphRunner::outputStreams() const
{
    std::vector<std::string> names;
    // outNodes_ is keyed by node id, so the names come in node-id order.
    for (const auto& [id, stream] : outNodes_)
        names.push_back(stream);
    return names;
}

std::vector<std::string> GraphRunner::inputStreams() const
{
    std::vector<std::string> names;
    // inStreams_ is keyed by name, so the names come sorted.
    for (const auto& [stream, targets] : inStreams_)
        names.push_back(stream);
    return names;
}

void GraphRunner::attach(const std::string& stream, std::shared_ptr<Transport> transport)
{
    transports_[stream] = std::move(transport);
}

std::int64_t GraphRunner::nextTick() const
{
    return ticks_;
}

std::chrono::nanoseconds GraphRunner::nextTickTime() const
{
    // For example, start 1,000,000,000 ns, period 33,333,333 ns and next tick 3 give 1,099,999,999
    // ns.
    return start_ + ticks_.load() * period_;
}

void GraphRunner::skipTo(std::int64_t index)
{
    // Both locks keep any tick or control hand-over from overlapping the jump. An index at or
    // below the next tick changes nothing.
    std::scoped_lock lock(mutex_, controlsMutex_);
    if (index <= ticks_)
        return;
    // For example, with the next tick at 5, skipTo(8) leaves out ticks 5 to 7: runners skip past
    // tick 7's time and the next tick is 8.
    ticks_ = index;
    for (auto& [id, runner] : runners_)
        runner->skipPast(start_ + (index - 1) * period_);
}

Send GraphRunner::sender(dai::Node::Id node, const Tick& tick)
{
    // The tick is captured by reference, so the sender is valid only while that Tick lives.
    // Messages routed during a tick are therefore passed on within that same call.
    return [this, node, &tick](const std::string& output, std::shared_ptr<dai::ADatatype> message) {
        route(node, output, message, tick);
    };
}

void GraphRunner::begin()
{
    std::lock_guard lock(mutex_);
    // The faults are copied here, and tick.faults points at this local copy only for the duration
    // of the pass.
    const Faults faults = device_.faults();
    Tick start;
    start.deviceTime = start_;
    start.faults = &faults;
    for (auto& [id, runner] : runners_)
        runner->begin(start, sender(id, start));
    // Advancing to the start time lets transports release what begin sent without waiting for a
    // tick.
    for (auto& [stream, transport] : transports_)
        transport->advance(start_);
}

void GraphRunner::tick()
{
    std::lock_guard lock(mutex_);
    const Faults faults = device_.faults();
    Tick tick;
    std::vector<std::pair<std::string, std::shared_ptr<const dai::ADatatype>>> controls;
    {
        // The controls and the tick index are taken under one lock. receive logs the index under
        // the same lock, so a control logged with tick t is applied at tick t.
        std::lock_guard taking(controlsMutex_);
        controls.swap(controls_);
        tick.index = ticks_++;
    }
    // Controls reach the nodes before any runner runs this tick.
    applyControls(controls);
    tick.deviceTime = start_ + tick.index * period_;
    tick.faults = &faults;
    device_.renderer().setTick(static_cast<std::uint64_t>(tick.index));
    for (auto& [id, runner] : runners_)
        runner->tick(tick, sender(id, tick));
    for (auto& [stream, transport] : transports_)
        transport->advance(tick.deviceTime);
    {
        // Taking and releasing the lock before notifying means a writer between its stall check
        // and its wait cannot miss this tick.
        std::lock_guard told(tickedMutex_);
    }
    ticked_.notify_all();
}

void GraphRunner::route(dai::Node::Id node, const std::string& output, const std::shared_ptr<dai::ADatatype>& message,
                        const Tick& tick)
{
    // An output with no link drops the message.
    auto found = links_.find({node, output});
    if (found == links_.end())
        return;
    const std::vector<Target>& targets = found->second;
    // Metadata-only streams take their copies before any target has the message: once it
    // reaches the host, through another stream or a Sync's group, it is the host's to change.
    std::vector<std::shared_ptr<dai::ADatatype>> copies(targets.size());
    // Copies are made only for targets that are metadata-only XLinkOut streams; every other target
    // gets the original shared message.
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (auto out = outNodes_.find(targets[i].node); out != outNodes_.end() && metadataOnly_.count(out->second) != 0)
            copies[i] = withoutData(dynamic_cast<const dai::ImgFrame&>(*message));
    // A runner target receives with a sender of its own, so a chain of nodes runs depth-first
    // within the same tick.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Target& target = targets[i];
        if (auto out = outNodes_.find(target.node); out != outNodes_.end())
            deliver(out->second, copies[i] ? copies[i] : message, tick);
        else if (auto runner = runnerOf_.find(target.node); runner != runnerOf_.end())
            runner->second->receive(target.input, message, tick, sender(target.node, tick));
    }
}

void GraphRunner::deliver(const std::string& stream, const std::shared_ptr<dai::ADatatype>& message, const Tick& tick)
{
    auto transport = transports_.find(stream);
    // Without an attached transport the message is dropped and the stream's message count does not
    // advance.
    if (transport == transports_.end())
        return;
    std::chrono::nanoseconds due = tick.deviceTime;
    if (mode_ == Mode::RealTime)
        due += device_.spec().latency;
    // Counts the messages that reached a transport on this stream, starting at 0; reordering
    // faults use this count.
    const std::int64_t number = sent_[stream]++;
    if (tick.faults != nullptr) {
        if (auto* buffer = stamped(*message)) {
            // Faults apply from tick atTick on. Kinds other than Duplicate shift both stamps by
            // jump on every later message. Duplicate acts only at exactly atTick, and only after
            // an earlier stamp exists: it moves both stamps so the device stamp equals the last
            // one sent. For example, a last stamp of 100 ms and a current one of 133 ms give a
            // shift of −33 ms.
            for (const auto& fault : tick.faults->timestamps) {
                if (fault.stream != stream || tick.index < fault.atTick)
                    continue;
                auto shift = fault.jump;
                if (fault.kind == TimestampFault::Kind::Duplicate) {
                    if (tick.index != fault.atTick || !lastStamp_.count(stream))
                        continue;
                    shift = lastStamp_[stream] - buffer->getTimestampDevice().time_since_epoch();
                }
                const auto step = std::chrono::duration_cast<dai::TimePoint::duration>(shift);
                buffer->setTimestampDevice(buffer->getTimestampDevice() + step);
                buffer->setTimestamp(buffer->getTimestamp() + step);
            }
            // The stamp is recorded after faults, so a Duplicate copies the stamp as it was sent.
            lastStamp_[stream] = buffer->getTimestampDevice().time_since_epoch();
        }
        for (const auto& fault : tick.faults->delivery) {
            if (fault.stream != stream)
                continue;
            due += fault.delay;
            // Every reorderEvery-th message (numbers 0, n, 2n and so on) is pushed one period plus
            // 1 ns later, landing just after the next tick's message.
            if (fault.reorderEvery > 0 && number % fault.reorderEvery == 0)
                due += period_ + afterTheNextTick;
        }
        for (const auto& stall : tick.faults->stalls) {
            const auto from = start_ + stall.fromTick * period_;
            const auto until = from + std::chrono::nanoseconds(stall.duration);
            // A stall covers device times from its fromTick's time for duration nanoseconds.
            if (stall.stream != stream || tick.index < stall.fromTick || tick.deviceTime >= until)
                continue;
            // Held until the stall ends; equal due times keep their order on the link.
            due = std::max(due, until + (due - tick.deviceTime));
        }
    }
    transport->second->push(message, due);
}

bool GraphRunner::inputStalled(const std::string& stream) const
{
    // Judged at the next tick, with faults read again on every call: stalled while that tick has
    // reached fromTick and its time is before the stall's end.
    const std::int64_t next = ticks_.load();
    for (const auto& stall : device_.faults().stalls) {
        const auto until = start_ + stall.fromTick * period_ + std::chrono::nanoseconds(stall.duration);
        if (stall.stream == stream && next >= stall.fromTick && start_ + next * period_ < until)
            return true;
    }
    return false;
}

void GraphRunner::receive(const std::string& stream, const dai::ADatatype& message, std::stop_token stop)
{
    {
        // Faults may change without a tick, so the stall is looked at again now and then.
        constexpr std::chrono::milliseconds recheck{20};
        std::unique_lock lock(tickedMutex_);
        while (inputStalled(stream)) {
            // The predicate is always false, so each wait ends only after the 20 ms recheck
            // interval or on a stop request.
            ticked_.wait_for(lock, stop, recheck, [] { return false; });
            if (stop.stop_requested())
                return;
        }
    }

    nlohmann::json fields;
    const char* type = nullptr;
    // Any other message type throws here, before it is counted as a send.
    if (const auto* control = dynamic_cast<const dai::CameraControl*>(&message)) {
        fields = describe(*control);
        type = "CameraControl";
    } else if (const auto* config = dynamic_cast<const dai::StereoDepthConfig*>(&message)) {
        fields = describe(*config);
        type = "StereoDepthConfig";
    } else {
        throw std::invalid_argument("Stream " + stream + " takes camera controls and stereo configurations only");
    }
    const int sent = device_.countSend(stream);
    // Once the stream's send count exceeds `after`, the fault's text is thrown and the message is
    // neither logged nor queued.
    if (const auto fault = device_.faults().controlSendThrows; fault && fault->stream == stream && sent > fault->after)
        throw std::runtime_error(fault->text);
    // The queued copy is independent of the caller's message after this returns.
    std::shared_ptr<const dai::ADatatype> copy;
    if (const auto* control = dynamic_cast<const dai::CameraControl*>(&message))
        copy = std::make_shared<dai::CameraControl>(*control);
    else
        copy = std::make_shared<dai::StereoDepthConfig>(dynamic_cast<const dai::StereoDepthConfig&>(message));
    std::lock_guard lock(controlsMutex_);
    // Logging with the current index under controlsMutex_ pairs the log entry with the tick that
    // will apply it.
    device_.appendControl({{"stream", stream}, {"tick", ticks_.load()}, {"type", type}, {"fields", std::move(fields)}});
    controls_.emplace_back(stream, std::move(copy));
}

void GraphRunner::applyControls(
    const std::vector<std::pair<std::string, std::shared_ptr<const dai::ADatatype>>>& controls)
{
    // Streams without targets and targets without runners are skipped. Each target gets the same
    // shared message.
    for (const auto& [stream, message] : controls)
        if (auto targets = inStreams_.find(stream); targets != inStreams_.end())
            for (const Target& target : targets->second)
                if (auto runner = runnerOf_.find(target.node); runner != runnerOf_.end())
                    runner->second->control(target.input, *message);
}

void GraphRunner::injectSystemInformation(const dai::SystemInformation& information)
{
    // Under mutex_, so a report never lands in the middle of a tick.
    std::lock_guard lock(mutex_);
    if (systemLoggers_.empty())
        throw std::logic_error("The running graph has no SystemLogger");
    // Delivered at once: due at the start of the device clock.
    Tick now;
    now.index = ticks_.load();
    now.deviceTime = std::chrono::nanoseconds(0);
    // systemLoggers_ holds only ids whose runner is a SystemLoggerRunner, which the static_cast
    // relies on.
    for (dai::Node::Id id : systemLoggers_)
        static_cast<SystemLoggerRunner*>(runnerOf_.at(id))->report(information, sender(id, now));
}

} // namespace daisim
