// A registry emptied for each test and restored to its default afterwards, with helpers
// that wait on conditions with deadlines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daisim/daisim.hpp"
#include "depthai/depthai.hpp"

namespace kx::test {

class SimRegistry : public ::testing::Test {
protected:
    SimRegistry() { daisim::registry().clear(); }
    ~SimRegistry() override { daisim::registry().loadDefault(); }

    static daisim::DeviceSpec spec(std::string mxid, std::string name, std::string preset,
                                   daisim::Mode mode = daisim::Mode::Step)
    {
        daisim::DeviceSpec s;
        s.mxid = std::move(mxid);
        s.name = std::move(name);
        s.preset = std::move(preset);
        s.mode = mode;
        return s;
    }

    // The usual step-mode test camera, changed as the test needs.
    static daisim::DeviceHandle addDevice(const std::function<void(daisim::DeviceSpec&)>& change = {},
                                          const char* preset = "oakd")
    {
        auto s = spec("0000000000000000A1", "1.3", preset);
        if (change)
            change(s);
        return daisim::registry().add(s);
    }

    static dai::DeviceInfo info(const std::string& mxid)
    {
        auto [found, info] = dai::DeviceBase::getDeviceByMxId(mxid);
        EXPECT_TRUE(found) << mxid;
        return info;
    }
};

// Texts collected from another thread, waited for with a deadline.
class Collector {
public:
    void add(std::string text)
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
        changed_.notify_all();
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return waitUntil([&](const std::vector<std::string>& texts) { return texts.size() >= count; }, timeout);
    }
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(texts_); });
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

// The sequence number of a message the test knows to be a buffer.
inline std::int64_t sequenceOf(const std::shared_ptr<dai::ADatatype>& message)
{
    return std::dynamic_pointer_cast<dai::Buffer>(message)->getSequenceNum();
}

// The probe graph: a script that sends `bytes` on "out" every `sleep` seconds.
inline dai::Pipeline probeGraph(const std::string& bytes = "go", int sleepSeconds = 20)
{
    dai::Pipeline pipeline;
    auto script = pipeline.create<dai::node::Script>();
    script->setScript("\n        import time\n        teststr = b'" + bytes +
                      "'\n        buf = Buffer(len(teststr))\n        buf.setData(teststr)\n        while True:\n"
                      "            node.io['out'].send(buf)\n            time.sleep(" +
                      std::to_string(sleepSeconds) + ")\n    ");
    auto xout = pipeline.create<dai::node::XLinkOut>();
    xout->setStreamName("out");
    script->outputs["out"].link(xout->input);
    return pipeline;
}

} // namespace kx::test
