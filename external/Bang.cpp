// The patch's clock: each bang hands the camera's newest frame set to the pipeline and sends
// the newest finished result out of the box.
#include "external/MaxDepthSensor.h"

#include "pipeline_oneapi_tbb.h"

#include "max/Symbols.h"
#include "media/OclContexts.h"
#include "sensor/StreamWatch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

void MaxDepthSensor::bang(std::int32_t)
{
    // Whatever image work this thread does for the box uses the box's device.
    kx::media::ocl_bind_device(openclEntry.key());
    kx::Sensor::DeviceNews news;
    const bool opened = pushNewest(news);
    // Said once the object lock is let go, before the last set goes out again.
    reportDeviceNews(news);
    if (opened) {
        // Taken and sent under the output lock, so that no set taken on another thread is
        // sent in between or after it: the patch hears of arrivals and departures in order.
        // Bangs on two threads still push at once.
        std::scoped_lock outputLock(outputMutex);
        if (std::optional<OutputSet> result = takeResult()) {
            sendResult(std::move(*result));
            return;
        }
    }
    if (verbose()) {
        consoleWarning << "kx.oriel is not open and initialized";
        consoleWarning.flush();
    }
}

void MaxDepthSensor::sendResult(OutputSet result)
{
    // The object lock is let go before anything reaches the patch, which may close or open
    // the box again in answer.
    const bool taken = result.flags != kx::media::FrameType::none;
    if (taken) {
        // Made once here and named by every re-send: the host's parse costs the Max thread
        // once per result, not per bang. A set whose dictionary the host refuses is not sent.
        auto dictionary = kx::OutputDictionary::make(result.document);
        lastOutput = {std::move(result), std::move(dictionary)};
    } else {
        if (verbose()) {
            consoleWarning << "Data unavailable for request";
            consoleWarning.flush();
        }
        if (unique != 0)
            return;
    }
    // One copy, which shares the frames and the dictionary, sends the whole set: a patch
    // answering a skeleton message with a bang replaces the last set while this one is
    // still going out.
    const SentSet sending = lastOutput;
    if (settings.driver.skeleton != 0)
        outputSkeletons(sending.set, taken);
    if (sending.dictionary) {
        t_atom name{};
        atom_setsym(&name, sending.dictionary->name());
        outlet_anything(messageOutlets[0], kx::max::symbols::dictionary, 1, &name);
    }
    outputMatrices(sending.set);
}

void MaxDepthSensor::reportDeviceNews(const kx::Sensor::DeviceNews& news)
{
    // The bangs go on sending the last set: closing and opening again is the patch's call.
    if (news.lost) {
        consoleError << "Sensor " << news.mxId << " is disconnected; close and open to connect again";
        consoleError.flush();
    }
    if (news.silent != kx::media::FrameType::none) {
        consoleWarning << "Sensor " << news.mxId << " has sent no " << kx::Sensor::streamNames(news.silent)
                       << " frames for over a second";
        consoleWarning.flush();
    }
    if (news.sentNothing) {
        consoleWarning << "Sensor " << news.mxId << " has sent nothing for over "
                       << kx::Sensor::StreamWatch::deviceSilence.count() << " seconds";
        consoleWarning.flush();
    }
    if (news.setsLate.count() != 0) {
        consoleWarning << "Sets from " << news.mxId << " are over " << news.setsLate.count() << " s late";
        consoleWarning.flush();
    }
    for (const std::string& malformed : news.malformedFrames) {
        consoleWarning << malformed;
        consoleWarning.flush();
    }
    postErrors(news.outputsLeftOut);
}

void MaxDepthSensor::postErrors(const std::vector<std::string>& errors)
{
    for (const std::string& error : errors) {
        consoleError << error;
        consoleError.flush();
    }
}

bool MaxDepthSensor::pushNewest(kx::Sensor::DeviceNews& news)
{
    std::shared_lock shared(lock);
    if (!isOpen() || !pipeline)
        return false;
    news = oak.takeNews();
    if (oak.deviceStore) {
        const auto set = oak.deviceStore->take();
        if (set.flags != kx::media::FrameType::none)
            pipeline->push(set);
    }
    // Taken after the push, which may have found one; a push that throws leaves them to the
    // next bang.
    news.malformedFrames = pipeline->takeMalformedFrameWarnings();
    news.outputsLeftOut = pipeline->takeModelNotices();
    return true;
}

std::optional<MaxDepthSensor::OutputSet> MaxDepthSensor::takeResult()
{
    std::shared_lock shared(lock);
    if (!isOpen() || !pipeline)
        return std::nullopt;
    return pipeline->take();
}

void MaxDepthSensor::outputMatrices(const OutputSet& set)
{
    const std::array<const cv::UMatmeta*, 5> images{&set.depth, &set.color, &set.ir, &set.player, &set.pointcloud};
    const std::size_t count = std::min(outputs().size(), images.size());
    for (std::size_t i = 0; i < count; ++i)
        outputs()[i].attach(*images[i]);
    for (std::size_t i = count; i-- > 0;) {
        // Read again for each outlet: the patch's answer to one matrix may rebuild the outputs.
        if (i >= outputs().size() || i >= matrixOutlets.size())
            continue;
        const auto& output = outputs()[i];
        if (output.frame().image.empty())
            continue;
        std::array<t_atom, 2> atoms{};
        atom_setsym(&atoms[0], output.name());
        short size = 1;
        if (settings.object.timestamp != 0) {
            // The frame's own capture time: the colour camera's differs by its phase.
            atom_setlong(&atoms[1], static_cast<t_atom_long>(output.frame().time.count()));
            size = 2;
        }
        outlet_anything(matrixOutlets[i], _jit_sym_jit_matrix, size, atoms.data());
    }
}
