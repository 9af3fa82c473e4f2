// Stand-ins for the inference layers the pipeline drives: a body-tracking model that finds
// one person in every set, and an inference engine whose model answers with two tensors.
#pragma once

#include "media/Decoder.h"
#include "media/FrameType.h"
#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "ml/Inference.h"
#include "tracking/BodyTrackingModel.h"
#include "tracking/TrackedSkeletons.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kx::test {

// Queues every set while `queues` is on (else refuses it), and tracks one person per set:
// tracker id 7, player 1, its waist at the set's depth value in the middle of the image.
class FakeBodyTracking : public Sensor::Model::BodyTrackingModel {
public:
    bool infer(const media::Transcoder& transcoder, TrackedSet set) override
    {
        std::lock_guard lock(mutex_);
        decoders.push_back(transcoder.decoder());
        if (!queues.load())
            return false;
        queued_.push_back(std::move(set));
        return true;
    }

    TrackedSet popResult() override
    {
        std::lock_guard lock(mutex_);
        if (queued_.empty())
            return {};
        TrackedSet set = std::move(queued_.front());
        queued_.pop_front();
        if (!popsEmpty.load()) {
            set.payload = std::make_shared<nlohmann::json>(
                nlohmann::json{{"ct", 32}, {"sn", set.color.sequence.count()}, {"bd", nlohmann::json::array()}});
            set.flags |= media::FrameType::body;
        } else {
            set = {};
        }
        return set;
    }

    SkeletonSet skeletons(TrackedSet set) override
    {
        SkeletonSet out;
        out.time = set.time;
        out.add(set.depth);
        out.add(set.color);
        out.add(set.ir);
        auto tracked = std::make_shared<Sensor::trackedSkeletons_t>();
        tracked->sequence = set.depth.sequence.count();
        tracked->tm_us = set.color.time.count();
        Sensor::skeleton_t person;
        person.trackerId = 7;
        person.playerId = 1;
        if (!set.depth.image.empty()) {
            const cv::Mat depth = set.depth.image.getMat(cv::ACCESS_READ);
            person.joints[Sensor::waistJoint].z = depth.at<std::uint16_t>(depth.rows / 2, depth.cols / 2);
        }
        tracked->skeletons.emplace(person.trackerId, person);
        out.setSkeletons(std::move(tracked));
        return out;
    }

    std::vector<media::Decoder*> seenDecoders() const
    {
        std::lock_guard lock(mutex_);
        return decoders;
    }

    std::atomic<bool> queues{true};
    // popResult hands back an empty set, as for a set the model lost.
    std::atomic<bool> popsEmpty{false};

private:
    mutable std::mutex mutex_;
    std::vector<media::Decoder*> decoders;
    std::deque<TrackedSet> queued_;
};

// A model whose two outputs are the mean of its input ("mean", one float) and the input's
// size ("size", two ints), and whose input program is a list of steps that each add its
// number to every pixel.
class FakeInferenceEngine : public InferenceEngine {
public:
    class Runner : public InferenceRunner {
    public:
        NamedFrames run(std::span<const cv::UMatmeta> inputs) override
        {
            if (inputs.size() != 1)
                throw std::invalid_argument("one input expected");
            const cv::Mat input = inputs[0].image.getMat(cv::ACCESS_READ);
            cv::UMatmeta mean;
            cv::Mat(1, 1, CV_32FC1, cv::Scalar(cv::mean(input)[0])).copyTo(mean.image);
            cv::UMatmeta size;
            cv::Mat_<int>({1, 2}, {input.cols, input.rows}).copyTo(size.image);
            return {{"mean", mean}, {"size", size}};
        }
        // Any single-channel float32 picture of 4 dimensions and batch 1.
        std::optional<DeclaredInput> declaredInput() const override
        {
            return DeclaredInput{"float32", CV_32F, {1, -1, -1, -1}};
        }
        std::vector<UnfedInput> unfedInputs() const override { return {}; }
        ModelLedger& ledger() override { return ledger_; }

    private:
        ModelLedger ledger_{"fake.onnx"};
    };

    ActionList parseActions(std::span<const ActionToken> program) const override
    {
        std::lock_guard lock(mutex_);
        programs.emplace_back(program.begin(), program.end());
        ActionList actions;
        for (const ActionToken& value : program) {
            const auto* number = std::get_if<std::int64_t>(&value);
            if (number == nullptr)
                throw std::invalid_argument("Invalid action");
            actions.push_back(
                [add = static_cast<double>(*number)](const cv::UMatmeta& frame, const media::Transcoder&) {
                    return frame.add(cv::Scalar::all(add));
                });
        }
        return actions;
    }

    std::unique_ptr<InferenceRunner> makeRunner(const std::filesystem::path& model, std::string_view provider,
                                                std::string_view device) const override
    {
        std::lock_guard lock(mutex_);
        sessions.push_back({model, std::string(provider), std::string(device)});
        if (model.filename() == "missing.onnx")
            throw std::runtime_error("Load model from missing.onnx failed: File doesn't exist");
        return std::make_unique<Runner>();
    }

    struct Session {
        std::filesystem::path model;
        std::string provider;
        std::string device;
    };
    mutable std::mutex mutex_;
    mutable std::vector<std::vector<ActionToken>> programs;
    mutable std::vector<Session> sessions;
};

} // namespace kx::test
