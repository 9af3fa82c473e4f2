#include "ml/InputTrial.h"

#include "media/BlankPicture.h"
#include "media/FourCC.h"
#include "media/TensorDocument.h"
#include "media/Transcoder.h"
#include "ml/InputProgram.h"
#include "ml/TensorConversion.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx {
namespace {

// The encodings in which a colour camera sends its pictures: its video format, or one JPEG
// image each where the camera encodes them. Which one the camera sends is known only from
// its pictures.
constexpr std::array<media::FourCC, 2> cameraEncodings{media::fourcc::nv12, media::fourcc::jpeg};

// "a 256x160 rgb picture of uint8", "a float32 tensor of 1x3x160x256".
std::string formOf(const cv::UMatmeta& frame)
{
    const cv::UMat& image = frame.image;
    const char* type = media::tensorTypeName(image.depth());
    if (image.dims != 2)
        return tensorForm(type, std::vector<std::int64_t>(image.size.p, image.size.p + image.dims));
    return fmt::format("a {}x{} {} picture of {}", image.cols, image.rows, frame.format, type);
}

// What the program makes fits what the model declares: its element type, a tensor of as
// many dimensions, each fixed one the same.
bool fits(const cv::UMatmeta& made, const DeclaredInput& input)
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

// A model that requires an input besides the one the box feeds cannot run on any picture.
// One without an input the box can feed is the trial's to refuse.
void refuseUnfedInputs(const InferenceRunner& runner, const std::filesystem::path& model)
{
    const std::vector<UnfedInput> unfed = runner.unfedInputs();
    if (unfed.empty() || !runner.declaredInput())
        return;
    std::vector<std::string> inputs;
    for (const UnfedInput& input : unfed)
        inputs.push_back(fmt::format("{} ({})", utility::echoed(input.name), input.declared));
    throw std::runtime_error(fmt::format("Invalid @mlmodel: model {} requires input{} {}, which the box does not "
                                         "feed: it feeds a model one input, the tensor of 4 dimensions that @mlinput "
                                         "makes from the colour picture",
                                         utility::echoed(model.filename().string()), inputs.size() > 1 ? "s" : "",
                                         fmt::join(inputs, ", ")));
}

// The program on blank pictures such as the colour camera sends, in each encoding it may
// send, and what it makes against what the model declares it takes.
void tryProgram(const InferenceRunner& runner, const ActionList& actions, cv::Size colour)
{
    // The software rows: the trial decodes no picture in hardware.
    const media::Transcoder software;
    std::vector<StepsFailure> failures;
    std::optional<cv::UMatmeta> made;
    for (const media::FourCC& format : cameraEncodings) {
        try {
            made = applyActions(actions, media::blankColorPicture(format, colour), software);
            break;
        } catch (const std::exception& e) {
            failures.push_back({format, e.what()});
        }
    }
    if (!made)
        throw std::runtime_error(stepsFailRefusal(failures));
    const std::optional<DeclaredInput> declared = runner.declaredInput();
    const std::string takes = declared ? "the model takes " + tensorForm(declared->elementType, declared->shape)
                                       : std::string("the model has no input of 4 dimensions, which the box feeds");
    const bool laidOut = made->image.dims == 4;
    if (!laidOut || !declared || !fits(*made, *declared))
        throw std::runtime_error(stepsMakeRefusal(formOf(*made), takes, laidOut));
}

} // namespace

void tryUserModel(const InferenceRunner& runner, const ActionList& actions, cv::Size colour,
                  const std::filesystem::path& model)
{
    refuseUnfedInputs(runner, model);
    if (!colour.empty())
        tryProgram(runner, actions, colour);
}

} // namespace kx
