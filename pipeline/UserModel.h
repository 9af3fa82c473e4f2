// The user's model as the capture pipeline runs it on the colour image: the program that
// prepares its input (the @mlinput atoms after the input's name) and its session. Set up
// only where the inference runtime is present and @mlmodel is set; empty otherwise. Run by
// up to the pipeline's node concurrency of workers at once.
#pragma once

#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "ml/Actions.h"
#include "ml/Inference.h"
#include "ml/ModelFile.h"
#include "ml/InferenceSettings.h"
#include "sensor/Settings.h"
#include "utility/ModuleFolder.h"
#include "utility/RuntimeLibraries.h"

#include <cstddef>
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

    // The model the settings name. Throws, in this order, "Inference requires @colormap",
    // "Invalid @mlinput", "Inference is not available in this build" (no inference layer),
    // then the program's, the model file's and the session's errors.
    UserModel(const DriverSettings& driver, const InferenceSettings& s)
    {
        if (!hasMachineLearningRuntime || s.model.empty())
            return;
        if (driver.colormap == 0)
            throw std::runtime_error("Inference requires @colormap");
        if (s.input.empty())
            throw std::runtime_error("Invalid @mlinput");
        if (!s.engine)
            throw std::runtime_error("Inference is not available in this build");
        // The first token names the input image; the colour image is the one there is.
        actions_ = s.engine->parseActions(std::span<const ActionToken>(s.input).subspan(1));
        const std::filesystem::path model =
            s.model.is_absolute() ? s.model : std::filesystem::path(getMainDllDirectory()) / s.model;
        runner_ = namingModelAttribute("@mlmodel", [&] { return s.engine->makeRunner(model, s.compute, s.device); });
        if (!runner_)
            throw std::runtime_error("Inference is not available in this build");
    }

    explicit operator bool() const noexcept { return runner_ != nullptr; }

    // The model's tensors for the image, prepared by the program, under the model's output
    // names, each with the image's key and time.
    Tensors tensors(const cv::UMatmeta& source, const media::Transcoder& transcoder) const
    {
        const cv::UMatmeta prepared = applyActions(actions_, source, transcoder);
        std::vector<cv::UMatmeta> tensors = runner_->run(std::span<const cv::UMatmeta>(&prepared, 1));
        const std::vector<std::string>& names = runner_->outputNames();
        Tensors named;
        named.reserve(tensors.size());
        for (std::size_t i = 0; i < tensors.size(); ++i) {
            tensors[i].sequence = source.sequence;
            tensors[i].time = source.time;
            named.emplace_back(i < names.size() ? names[i] : std::string(), std::move(tensors[i]));
        }
        return named;
    }

private:
    ActionList actions_;
    std::unique_ptr<InferenceRunner> runner_;
};

} // namespace kx::Sensor
