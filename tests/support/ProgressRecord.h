// A progress dialog's sink for tests: every operation, in order, kept in a record the test
// holds. The record takes no lock of its own: the dialog's lock is what keeps its calls
// apart, so a thread checker sees any call that slips past it. Read it once the dialog is
// gone.
#pragma once

#include "utility/ProgressDialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kx::test {

struct ProgressEvent {
    enum class Kind { title, line, cancelMessage, start, progress, stop };
    Kind kind;
    int line = 0;
    std::string text;
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
};

class ProgressRecord {
public:
    std::unique_ptr<utility::ProgressSink> sink() { return std::make_unique<Sink>(events_); }

    const std::vector<ProgressEvent>& events() const { return *events_; }

    // Each progress as a percentage with the line-2 text set just before it (empty without).
    std::vector<std::pair<std::uint64_t, std::string>> reports() const
    {
        std::vector<std::pair<std::uint64_t, std::string>> found;
        std::string text;
        for (const auto& e : *events_) {
            if (e.kind == ProgressEvent::Kind::line && e.line == 2)
                text = e.text;
            if (e.kind == ProgressEvent::Kind::progress) {
                found.emplace_back(e.total == 0 ? 0 : e.completed * 100 / e.total, text);
                text.clear();
            }
        }
        return found;
    }

    // The first progress and every later one come between one start and the stop at the end.
    bool startedThenStopped() const
    {
        int starts = 0;
        int stops = 0;
        for (const auto& e : *events_) {
            starts += e.kind == ProgressEvent::Kind::start;
            stops += e.kind == ProgressEvent::Kind::stop;
            if (e.kind == ProgressEvent::Kind::progress && (starts != 1 || stops != 0))
                return false;
        }
        return starts == 1 && stops == 1 && events_->back().kind == ProgressEvent::Kind::stop;
    }

private:
    using Events = std::vector<ProgressEvent>;

    class Sink final : public utility::ProgressSink {
    public:
        explicit Sink(std::shared_ptr<Events> events) : events_(std::move(events)) {}
        void setTitle(std::string_view title) override { add({ProgressEvent::Kind::title, 0, std::string(title), 0, 0}); }
        void setLine(int line, std::string_view text) override
        {
            add({ProgressEvent::Kind::line, line, std::string(text), 0, 0});
        }
        void setCancelMessage(std::string_view text) override
        {
            add({ProgressEvent::Kind::cancelMessage, 0, std::string(text), 0, 0});
        }
        void start() override { add({ProgressEvent::Kind::start, 0, {}, 0, 0}); }
        void setProgress(std::uint64_t completed, std::uint64_t total) override
        {
            add({ProgressEvent::Kind::progress, 0, {}, completed, total});
        }
        bool hasUserCancelled() override { return false; }
        void stop() override { add({ProgressEvent::Kind::stop, 0, {}, 0, 0}); }

    private:
        void add(ProgressEvent event) { events_->push_back(std::move(event)); }
        std::shared_ptr<Events> events_;
    };

    std::shared_ptr<Events> events_ = std::make_shared<Events>();
};

} // namespace kx::test
