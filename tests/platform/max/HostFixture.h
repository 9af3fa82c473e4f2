// A host for each test, with the probe external loaded once per process.
#pragma once

#include "platform/max/AtomText.h"
#include "platform/max/Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kxhost::test {

// Each test gets its own Host. mark holds the recorder sequence that lines() and events() read
// from, so output from the probe's load and from setup is skipped.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadProbe();
        // Faults are cleared here and again in TearDown, so a failure armed in one test does not
        // carry over to the next.
        host.clearFaults();
        // Every test starts with dense matrix copies; a test may switch to another mode itself.
        host.recorder().setMatrixCopy(MatrixCopy::dense);
        mark = host.recorder().lastSequence();
    }

    void TearDown() override { host.clearFaults(); }

    static void loadProbe()
    {
        // A function-local static is initialised once per process, so only the first test to run
        // loads the external.
        static const bool loaded = [] {
            Host::load(KXTEST_PROBE_EXTERNAL);
            return true;
        }();
        (void)loaded;
    }

    // Lines recorded since the last call (or since the test began).
    std::vector<std::string> lines()
    {
        std::vector<std::string> result;
        for (const Event& event : host.recorder().eventsSince(mark))
            result.push_back(event.line);
        // Advancing mark means each call returns only what came after the previous call. Calling
        // lines() and ignoring the result discards earlier output.
        mark = host.recorder().lastSequence();
        return result;
    }

    std::vector<Event> events()
    {
        auto result = host.recorder().eventsSince(mark);
        mark = host.recorder().lastSequence();
        return result;
    }

    static bool contains(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    Host host;
    std::uint64_t mark = 0;
};

} // namespace kxhost::test
