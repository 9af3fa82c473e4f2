// What the box says of a user model's results that do not go out whole: each output it
// leaves out, and the first picture on which the model, or the steps that prepare its input,
// made no result. Each is said once for the ledger's life, one session's, so once per open;
// the sets go on without what is left out. The pipeline's workers record; the owner takes
// the texts on its own thread and posts them.
#pragma once

#include "media/FourCC.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class ModelLedger {
public:
    // `model` is named by its file name.
    explicit ModelLedger(const std::filesystem::path& model);
    ModelLedger(const ModelLedger&) = delete;
    ModelLedger& operator=(const ModelLedger&) = delete;

    // "Output NAME of model FILE is not sent: REASON", the first time the output is left out,
    // whatever the reason.
    void leaveOut(std::string_view output, std::string_view reason);
    // "Model FILE failed on a colour picture; the sets it fails on go out without its
    // outputs: WORDS", the first time a run fails; WORDS are the runtime's, as it gave them.
    void failedRun(std::string_view words);
    // stepsFailOnPicturesText (InputProgram.h), the first time for that format; WORDS are the
    // failing step's, as it gave them (OpenCV's, the transcoder's).
    void failedSteps(media::FourCC format, std::string_view words);

    // The texts recorded since the last call, in order.
    std::vector<std::string> take();

private:
    void once(std::string key, std::string text);

    const std::string model_;
    std::mutex mutex_;
    std::set<std::string, std::less<>> said_;
    std::vector<std::string> untold_;
};

} // namespace kx
