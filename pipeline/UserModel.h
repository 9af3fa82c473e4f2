// The user's model as the capture pipeline runs it on the colour image: the program that
// prepares its input (the @mlinput atoms after the input's name) and its session. Set up
// only where the inference runtime is present and @mlmodel is set; empty otherwise. Run by
// up to the pipeline's node concurrency of workers at once.
#pragma once

#include "media/BlankPicture.h"
#include "media/FourCC.h"
#include "media/MalformedFrame.h"
#include "media/TensorDocument.h"
#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "ml/Actions.h"
#include "ml/Inference.h"
#include "ml/InferenceSettings.h"
#include "ml/InputProgram.h"
#include "ml/ModelFile.h"
#include "sensor/Settings.h"
#include "utility/ControlCharacters.h"
#include "utility/EchoedText.h"
#include "utility/ModuleFolder.h"
#include "utility/RuntimeLibraries.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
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

    // The model the settings name, its program tried on blank pictures of `colour`, the
    // colour camera's size, as such a camera sends them (none is tried for an empty size);
    // the model itself is not run. Throws, in this order, "Inference requires @colormap",
    // "Invalid @mlinput: it is empty; ...", "Invalid @mlinput: it begins with ...",
    // "Inference is not available in this build" (no inference layer), then the program's,
    // the model file's and the session's errors, then "Invalid @mlinput: ..." when the
    // program cannot make from the pictures what the model declares it takes.
    UserModel(const DriverSettings& driver, const InferenceSettings& s, cv::Size colour = {})
    {
        if (!hasMachineLearningRuntime || s.model.empty())
            return;
        if (driver.colormap == 0)
            throw std::runtime_error("Inference requires @colormap");
        if (s.input.empty())
            throw std::runtime_error(fmt::format("Invalid @mlinput: it is empty; {}", mlinputForm));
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
        refuseUnfedInputs(model);
        tryOn(colour);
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
    // The encodings in which a colour camera sends its pictures: its video format, or one
    // JPEG image each where the camera encodes them. Which one the camera sends is known only
    // from its pictures.
    static constexpr std::array<media::FourCC, 2> cameraEncodings{media::fourcc::nv12, media::fourcc::jpeg};

    // "a 256x160 rgb picture of uint8", "a float32 tensor of 1x3x160x256".
    static std::string formOf(const cv::UMatmeta& frame)
    {
        const cv::UMat& image = frame.image;
        const char* type = media::tensorTypeName(image.depth());
        if (image.dims != 2)
            return fmt::format("a {} tensor of {}", type, fmt::join(image.size.p, image.size.p + image.dims, "x"));
        return fmt::format("a {}x{} {} picture of {}", image.cols, image.rows, frame.format, type);
    }
    // "a float32 tensor of 1x3x?x?", a symbolic dimension as "?".
    static std::string formOf(const DeclaredInput& input)
    {
        std::vector<std::string> dimensions;
        for (const std::int64_t dimension : input.shape)
            dimensions.push_back(dimension < 0 ? "?" : std::to_string(dimension));
        return fmt::format("a {} tensor of {}", input.elementType, fmt::join(dimensions, "x"));
    }

    // What the program makes fits what the model declares: its element type, a tensor of as
    // many dimensions, each fixed one the same.
    static bool fits(const cv::UMatmeta& made, const DeclaredInput& input)
    {
        const cv::UMat& image = made.image;
        if (input.depth != image.depth() || image.channels() != 1 ||
            input.shape.size() != static_cast<std::size_t>(image.dims))
            return false;
        for (std::size_t i = 0; i < input.shape.size(); ++i)
            if (input.shape[i] >= 0 && input.shape[i] != image.size[static_cast<int>(i)])
                return false;
        return true;
    }

    // "the colour camera's nv12 and jpeg pictures: WHY" where they fail alike, else "the
    // colour camera's nv12 picture: WHY, and on its jpeg picture: WHY"; each WHY the step's own
    // words, escaped here.
    static std::string failuresText(std::vector<std::pair<media::FourCC, std::string>> failures)
    {
        for (auto& failure : failures)
            failure.second = utility::escapeLibraryMessage(failure.second);
        const bool alike = std::all_of(failures.begin(), failures.end(),
                                       [&](const auto& failure) { return failure.second == failures.front().second; });
        if (alike) {
            std::vector<media::FourCC> formats;
            for (const auto& failure : failures)
                formats.push_back(failure.first);
            return fmt::format("the colour camera's {} picture{}: {}", fmt::join(formats, " and "),
                               formats.size() > 1 ? "s" : "", failures.front().second);
        }
        std::string text;
        for (const auto& [format, why] : failures)
            text += fmt::format("{}{} picture: {}", text.empty() ? "the colour camera's " : ", and on its ", format, why);
        return text;
    }

    // A model that requires an input besides the one the box feeds cannot run on any
    // picture. One without an input the box can feed is the trial's to refuse.
    void refuseUnfedInputs(const std::filesystem::path& model) const
    {
        const std::vector<UnfedInput> unfed = runner_->unfedInputs();
        if (unfed.empty() || !runner_->declaredInput())
            return;
        std::vector<std::string> inputs;
        for (const UnfedInput& input : unfed)
            inputs.push_back(fmt::format("{} ({})", utility::echoed(input.name), input.declared));
        throw std::runtime_error(fmt::format("Invalid @mlmodel: model {} requires input{} {}, which the box does not "
                                             "feed: it feeds a model one input, the tensor of 4 dimensions that "
                                             "@mlinput makes from the colour picture",
                                             utility::echoed(model.filename().string()), inputs.size() > 1 ? "s" : "",
                                             fmt::join(inputs, ", ")));
    }

    // The program on blank pictures such as the colour camera sends, in each encoding it
    // may send, and what it makes against what the model declares it takes, so that a
    // program that cannot make the model's input is refused by the open. The model is not
    // run: a model that fails on an input it declares is the model's, and costs the results
    // it fails on (tensors). A program that fails in one encoding only is left to the
    // pictures: the camera's own say which it sends.
    void tryOn(cv::Size colour) const
    {
        if (colour.empty())
            return;
        const std::optional<DeclaredInput> declared = runner_->declaredInput();
        // The software rows: the trial decodes no picture in hardware.
        const media::Transcoder software;
        std::vector<std::pair<media::FourCC, std::string>> failures;
        std::optional<cv::UMatmeta> made;
        for (const media::FourCC& format : cameraEncodings) {
            try {
                made = applyActions(actions_, media::blankColorPicture(format, colour), software);
                break;
            } catch (const std::exception& e) {
                failures.emplace_back(format, e.what());
            }
        }
        if (!made)
            throw std::runtime_error(
                fmt::format("Invalid @mlinput: its steps fail on {}; {}", failuresText(failures), mlinputForm));
        const std::string takes = declared ? fmt::format("the model takes {}", formOf(*declared))
                                           : std::string("the model has no input of 4 dimensions, which the box feeds");
        if (made->image.dims != 4)
            throw std::runtime_error(fmt::format("Invalid @mlinput: its steps make {}, and {}: end them with nchw; {}",
                                                 formOf(*made), takes, mlinputForm));
        if (!declared || !fits(*made, *declared))
            throw std::runtime_error(
                fmt::format("Invalid @mlinput: its steps make {}, and {}; {}", formOf(*made), takes, mlinputForm));
    }

    ActionList actions_;
    std::unique_ptr<InferenceRunner> runner_;
};

} // namespace kx::Sensor
