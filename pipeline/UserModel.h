// The user's model as the capture pipeline runs it on the colour image: the program that
// prepares its input (the @mlinput atoms after the input's name) and its session. Set up
// only where the inference runtime is present and @mlmodel is set; empty otherwise. Run by
// up to the pipeline's node concurrency of workers at once.
#pragma once

#include "media/MalformedFrame.h"
#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "ml/Actions.h"
#include "ml/Inference.h"
#include "ml/InferenceSettings.h"
#include "ml/InputProgram.h"
#include "ml/InputTrial.h"
#include "ml/ModelFile.h"
#include "sensor/Settings.h"
#include "utility/ModuleFolder.h"
#include "utility/RuntimeLibraries.h"

#include <opencv2/core.hpp>

#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kx::Sensor {

class UserModel {
public:
    using Tensors = std::vector<std::pair<std::string, cv::UMatmeta>>;

    UserModel() = default;

    // The model the settings name, checked with its program as open checks them (InputTrial.h)
    // on the colour camera's picture size `colour`; the model itself is not run. Throws, in
    // this order, "Inference requires @colormap", "Invalid @mlinput: it is empty; ...",
    // "Invalid @mlinput: it begins with ...", "Inference is not available in this build" (no
    // inference layer), then the program's, the model file's and the session's errors, then
    // the trial's refusals.
    UserModel(const DriverSettings& driver, const InferenceSettings& s, cv::Size colour = {})
    {
        if (!hasMachineLearningRuntime || s.model.empty())
            return;
        if (driver.colormap == 0)
            throw std::runtime_error("Inference requires @colormap");
        if (s.input.empty())
            throw std::runtime_error(emptyProgramRefusal());
        if (const auto refusal = inputNameRefusal(s.input.front()))
            throw std::runtime_error(*refusal);
        if (!s.engine)
            throw std::runtime_error("Inference is not available in this build");
        // The first token names the input image; the colour image is the one there is.
        actions_ = s.engine->parseActions(std::span<const ActionToken>(s.input).subspan(1));
        const std::filesystem::path model =
            s.model.is_absolute() ? s.model : std::filesystem::path(getMainDllDirectory()) / s.model;
        runner_ = namingModelAttribute("@mlmodel", [&] { return s.engine->makeRunner(model, s.compute, s.device); });
        if (!runner_)
            throw std::runtime_error("Inference is not available in this build");
        tryUserModel(*runner_, actions_, colour, model);
    }

    explicit operator bool() const noexcept { return runner_ != nullptr; }

    // The model's tensors for the image, prepared by the program, under the model's output
    // names, each with the image's key and time. What is not sent is left out and said in
    // the ledger: the outputs the box cannot send (the runner's), and all of them when the
    // program or the model fails on this picture, which costs this result only. A malformed
    // frame still throws: its set is given up.
    Tensors tensors(const cv::UMatmeta& source, const media::Transcoder& transcoder) const
    {
        cv::UMatmeta prepared;
        try {
            prepared = applyActions(actions_, source, transcoder);
        } catch (const media::MalformedFrame&) {
            throw;
        } catch (const std::exception& e) {
            runner_->ledger().failedSteps(source.format, e.what());
            return {};
        }
        Tensors named;
        try {
            named = runner_->run(std::span<const cv::UMatmeta>(&prepared, 1));
        } catch (const std::exception& e) {
            runner_->ledger().failedRun(e.what());
            return {};
        }
        for (auto& [name, tensor] : named) {
            tensor.sequence = source.sequence;
            tensor.time = source.time;
        }
        return named;
    }

    // What is to be said of the model's results since the last call, each thing once.
    std::vector<std::string> takeNotices() const
    {
        return runner_ ? runner_->ledger().take() : std::vector<std::string>{};
    }

private:
    ActionList actions_;
    std::unique_ptr<InferenceRunner> runner_;
};

} // namespace kx::Sensor
