/*
 * Gives callers a handle on one simulated device. Reads and settings are forwarded to the shared
 * SimDevice, and live actions go to its open Session. Calls that need a session, such as
 * injection, step, drain and waiting on control writes, go through openSession, which throws
 * std::logic_error when the device is closed. stats, nextTick and drainControls instead answer as
 * if idle. Each way of setting faults first checks that the streams they name exist on the device,
 * or in its running graph, before the device takes them.
 */
#include "daisim/DeviceHandle.hpp"

#include <stdexcept>

#include "ConfigNode.hpp"
#include "FaultStreams.hpp"
#include "Session.hpp"
#include "SimDevice.hpp"
#include "SpecJson.hpp"
#include "TimeScale.hpp"

namespace daisim {
namespace {

// The session is taken once as a shared_ptr, so the caller's call keeps it alive even if the
// device closes meanwhile.
std::shared_ptr<Session> openSession(const SimDevice& device)
{
    auto session = device.session();
    if (!session)
        throw std::logic_error("Simulated device " + device.mxid() + " is not open");
    return session;
}

} // namespace

DeviceHandle::DeviceHandle(std::shared_ptr<SimDevice> device) : device_(std::move(device)) {}

const std::string& DeviceHandle::mxid() const { return device_->mxid(); }
DeviceSpec DeviceHandle::spec() const { return device_->spec(); }
XLinkDeviceState_t DeviceHandle::state() const { return device_->state(); }
bool DeviceHandle::isOpen() const { return device_->isOpen(); }
int DeviceHandle::openCount() const { return device_->openCount(); }
nlohmann::json DeviceHandle::lastGraph() const { return device_->lastGraph(); }
nlohmann::json DeviceHandle::controlLog() const { return device_->controlLog(); }
Projector DeviceHandle::projector() const { return device_->projector(); }
float DeviceHandle::systemInformationLoggingRate() const { return device_->systemInformationLoggingRate(); }
std::vector<std::string> DeviceHandle::lookups() const { return device_->lookups(); }

nlohmann::json DeviceHandle::stats() const
{
    auto session = device_->session();
    // A closed device reports zero delivered and zero dropped instead of throwing.
    return session ? session->stats() : nlohmann::json{{"delivered", 0}, {"dropped", 0}};
}

std::optional<std::int64_t> DeviceHandle::nextTick() const
{
    auto session = device_->session();
    // Without a session no tick is pending, so the answer is std::nullopt.
    return session ? session->nextTick() : std::nullopt;
}

Faults DeviceHandle::faults() const { return device_->faults(); }
void DeviceHandle::setFaults(const Faults& faults)
{
    // The check throws before anything is stored, so refused faults never reach the device.
    checkFaultStreams(device_->mxid(), faults, daisim::faultStreams(*device_));
    device_->setFaults(faults);
}

void DeviceHandle::updateFaults(const std::function<void(Faults&)>& change)
{
    // Read first: the running graph's streams are the session's, which it reads the faults
    // under its own lock.
    const FaultStreams streams = daisim::faultStreams(*device_);
    // The change is applied to a copy and moved in only after the check passes. A throwing change
    // or a refused stream therefore leaves the device's faults as they were.
    device_->updateFaults([&](Faults& faults) {
        Faults changed = faults;
        change(changed);
        checkFaultStreams(device_->mxid(), changed, streams);
        faults = std::move(changed);
    });
}

void DeviceHandle::loadFaults(const std::string& json)
{
    // Inline JSON has no file, so this name stands as the source in messages. The key "faults"
    // makes refusals read as faults.KEY.
    const std::string source = "(inline JSON)";
    const nlohmann::json faults = parseConfig(json, source);
    const ConfigNode node(faults, source, "faults");
    Faults read = readFaults(node);
    // The node overload refuses in the configuration's form, "Simulator configuration (inline
    // JSON): faults.KEY VALUE: RULE".
    checkFaultStreams(node, read, daisim::faultStreams(*device_));
    device_->setFaults(std::move(read));
}

FaultStreams DeviceHandle::faultStreams() const { return daisim::faultStreams(*device_); }

void DeviceHandle::injectLog(dai::LogLevel level, const std::string& text, std::chrono::milliseconds delay)
{
    openSession(*device_)->postLog(level, text, delay);
}

void DeviceHandle::setRigPose(const RigPose& pose) { device_->setRigPose(pose); }

void DeviceHandle::setScene(const nlohmann::json& scene) { device_->setScene(scene); }

void DeviceHandle::loadScene(const std::filesystem::path& file)
{
    const nlohmann::json scene = parseConfigFile(file);
    // The file's path and the key "scene" are the node's source and key, so a bad value is
    // reported under scene.KEY in that file.
    device_->setScene(readScene(ConfigNode(scene, file.string(), "scene")));
}

void DeviceHandle::setSystemInformation(const dai::SystemInformation& information)
{
    device_->setSystemInformation(information);
}

dai::SystemInformation DeviceHandle::systemInformation() const { return device_->systemInformation(); }

void DeviceHandle::injectSystemInformation(const dai::SystemInformation& information)
{
    openSession(*device_)->injectSystemInformation(information);
}

void DeviceHandle::disconnect(std::optional<std::chrono::milliseconds> reappearAfter)
{
    std::optional<std::chrono::nanoseconds> after;
    // The reappear delay passes through scaled before use, like the simulator's other durations.
    if (reappearAfter)
        after = scaled(*reappearAfter);
    // An open device is cut off through its session, and a closed one is unplugged directly.
    if (auto session = device_->session())
        session->sever(after);
    else
        device_->unplug(after);
}

void DeviceHandle::step(int ticks) { openSession(*device_)->step(ticks); }

bool DeviceHandle::drain(std::chrono::milliseconds timeout) { return openSession(*device_)->drain(timeout); }

bool DeviceHandle::drainControls(std::chrono::milliseconds timeout)
{
    // A closed device has nothing left to write.
    const auto session = device_->session();
    return !session || session->drainControls(timeout);
}

bool DeviceHandle::waitControlWriting(const std::string& stream, std::chrono::milliseconds timeout)
{
    return openSession(*device_)->waitControlWriting(stream, timeout);
}

} // namespace daisim
