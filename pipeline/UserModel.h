// The user's model as the capture pipeline runs it on the colour image: the program that
// prepares its input (the @mlinput atoms after the input's name) and its session. Set up
// only where the inference runtime is present and @mlmodel is set; empty otherwise. Run by
// up to the pipeline's node concurrency of workers at once.
#pragma once

#include "media/TensorDocument.h"
#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "ml/Actions.h"
#include "ml/Inference.h"
#include "ml/ModelFile.h"
#include "ml/InferenceSettings.h"
#include "sensor/Settings.h"
#include "utility/ModuleFolder.h"
#include "utility/RuntimeLibraries.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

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

    // The model the settings name, run once on `trial` (a blank picture as the colour camera
    // sends it; an empty one is not tried). Throws, in this order, "Inference requires
    // @colormap", "Invalid @mlinput: it is empty; ...", "Inference is not available in this
    // build" (no inference layer), then the program's, the model file's and the session's
    // errors, then "Invalid @mlinput: ..." when the program cannot make from the trial
    // picture an input that the model takes.
    UserModel(const DriverSettings& driver, const InferenceSettings& s, const cv::UMatmeta& trial = {},
              const media::Transcoder& transcoder = media::Transcoder())
    {
        if (!hasMachineLearningRuntime || s.model.empty())
            return;
        if (driver.colormap == 0)
            throw std::runtime_error("Inference requires @colormap");
        if (s.input.empty())
            throw std::runtime_error(fmt::format("Invalid @mlinput: it is empty; {}", mlinputForm));
        if (!s.engine)
            throw std::runtime_error("Inference is not available in this build");
        // The first token names the input image; the colour image is the one there is.
        actions_ = s.engine->parseActions(std::span<const ActionToken>(s.input).subspan(1));
        const std::filesystem::path model =
            s.model.is_absolute() ? s.model : std::filesystem::path(getMainDllDirectory()) / s.model;
        runner_ = namingModelAttribute("@mlmodel", [&] { return s.engine->makeRunner(model, s.compute, s.device); });
        if (!runner_)
            throw std::runtime_error("Inference is not available in this build");
        tryOn(trial, transcoder);
    }

    explicit operator bool() const noexcept { return runner_ != nullptr; }

    // The model's tensors for the image, prepared by the program, under the model's output
    // names, each with the image's key and time; the outputs the box cannot send are left out.
    Tensors tensors(const cv::UMatmeta& source, const media::Transcoder& transcoder) const
    {
        const cv::UMatmeta prepared = applyActions(actions_, source, transcoder);
        Tensors named = runner_->run(std::span<const cv::UMatmeta>(&prepared, 1));
        for (auto& [name, tensor] : named) {
            tensor.sequence = source.sequence;
            tensor.time = source.time;
        }
        return named;
    }

    // What is to be said of the outputs left out since the last call, each once.
    std::vector<std::string> takeLeftOut() const
    {
        return runner_ ? runner_->takeLeftOut() : std::vector<std::string>{};
    }

private:
    static constexpr const char* mlinputForm =
        "@mlinput takes the input's name, then the steps that make it from the colour picture, e.g. color rgb "
        "resize 256 160 float32 nchw";

    // "a 256x160 rgb picture of uint8", "a float32 tensor of 1x3x160x256".
    static std::string formOf(const cv::UMatmeta& frame)
    {
        const cv::UMat& image = frame.image;
        const char* type = media::tensorTypeName(image.depth());
        if (image.dims != 2)
            return fmt::format("a {} tensor of {}", type, fmt::join(image.size.p, image.size.p + image.dims, "x"));
        return fmt::format("a {}x{} {} picture of {}", image.cols, image.rows, frame.format, type);
    }

    // The program and the model on a picture such as the camera sends, so that a program
    // that cannot make the model's input is refused by the open: in the pipeline, its
    // failure would end every output.
    void tryOn(const cv::UMatmeta& trial, const media::Transcoder& transcoder)
    {
        if (trial.image.empty())
            return;
        cv::UMatmeta input;
        try {
            input = applyActions(actions_, trial, transcoder);
        } catch (const std::exception& e) {
            throw std::runtime_error(fmt::format("Invalid @mlinput: its steps fail on the colour camera's {} "
                                                 "picture: {}; {}",
                                                 trial.format, e.what(), mlinputForm));
        }
        if (input.image.dims != 4)
            throw std::runtime_error(fmt::format("Invalid @mlinput: its steps make {}, and a model's input is a "
                                                 "tensor of 4 dimensions: end them with nchw; {}",
                                                 formOf(input), mlinputForm));
        try {
            runner_->run(std::span<const cv::UMatmeta>(&input, 1));
        } catch (const std::exception& e) {
            throw std::runtime_error(fmt::format(
                "Invalid @mlinput: the model does not take what its steps make, {}: {}", formOf(input), e.what()));
        }
    }

    ActionList actions_;
    std::unique_ptr<InferenceRunner> runner_;
};

} // namespace kx::Sensor
