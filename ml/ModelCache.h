// The compiled-model cache: one folder per build, model file, provider, device and options
// in the user's own cache folder, which holds what the runtime made of the model there (the
// CPU provider's optimised model, TensorRT's engines), so that a later session starts fast.
// Its entries are loaded in place of models, so the folders are private to the user.
#pragma once

#include "ml/InferenceProviders.h"
#include "ml/ModelFile.h"
#include "ml/ModelWeights.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The bytes that identify this build of the external, the first part of every cache key:
// filled once by the module start-up, read-only afterwards.
extern std::vector<std::uint8_t> buildIdentity;

struct ModelCacheFile {
    bool useAsModel = true;     // `path` is a file to load in place of the model
    std::filesystem::path path; // otherwise the entry's folder, made ready to be written
};

// The entry's key: the URL-safe, unpadded Base64 of the SHA-1 of the build identity, the
// model path (UTF-8), the open model file's size, modification time and change time in
// nanoseconds and inode number (each 8 bytes, little-endian), the provider's name, the
// device's name and detail and `options`, one after the other: a model replaced at the
// same path gets a new entry, also when its size and modification time are restored (the
// change time and the inode cannot be). Throws kx::HashError when hashing fails and
// std::out_of_range for a device position outside the provider's devices.
std::string modelCacheKey(const ModelFile& model, const InferenceProvider& provider, int device,
                          std::string_view options);

// The folder that holds every entry: "kx.oriel/onnx.cache" in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache); empty when the user has none.
std::filesystem::path modelCacheFolder();

// A finished entry (a regular file of the model's name, not empty, never a link) beside the
// record made with it, whose model's weights files are as they were when it was made (their
// size, times and inode), answers {true, that file}; otherwise the entry's folder is made, private to the user, and
// answered as {false, folder}. Only the model file's status and the weights files' are
// looked at, none of their bytes. Any failure answers {true, model.path()}: the model is used
// as it is and nothing is written. A cache folder that is not private (another user's,
// open to others, a link) is not used, and the log says so.
ModelCacheFile modelCacheFile(const ModelFile& model, const InferenceProvider& provider, int device,
                              std::string_view options) noexcept;

// Whether `entry`, the entry's file as it was opened, is still the one its record was made
// with, with its model's weights files, from the folder of `model`, as they were then:
// another process may have put another entry or record in place since the cache answered.
bool modelCacheEntryCurrent(const ModelFile& entry, const std::filesystem::path& model) noexcept;

// Removes an entry that the runtime could not load, with the external data written beside
// it and the record of its model's weights files, so that it is made again. Failures are
// left to the next attempt.
void removeModelCacheEntry(const std::filesystem::path& entry) noexcept;

} // namespace kx

namespace kx {

// The runtime writes an optimised model while it creates a session. It writes to a file of
// its own beside the entry, made new here (never an existing file or a link), and only a
// finished file takes the entry's name, in one rename, so that no session, of this process
// or another, loads a file still being written. A write that is not committed is removed.
// The model's large initializers go to a data file of its own beside it, also made new
// here, which the entry names: an entry never refers to the external data of the model it
// was made from, which lies in another folder.
class ModelCacheWrite {
public:
    // `entry`: the cache folder joined with the model's file name.
    explicit ModelCacheWrite(std::filesystem::path entry);
    ~ModelCacheWrite();
    ModelCacheWrite(const ModelCacheWrite&) = delete;
    ModelCacheWrite& operator=(const ModelCacheWrite&) = delete;

    // Where the runtime is to write; it keeps the model's extension, which tells the
    // runtime the format. Empty when no such file could be made: nothing is to be written.
    const std::filesystem::path& partial() const noexcept { return partial_; }
    // The file name, in the entry's folder, for the runtime to write the initializers to.
    std::string dataName() const { return data_.filename().string(); }
    // Gives the written file the entry's name, with the record that names it and `weights`,
    // the files that its model keeps its weights in, as they were read for it. A failure
    // leaves the entry to a later session.
    void commit(std::span<const ModelWeights::File> weights) noexcept;

private:
    std::filesystem::path entry_;
    std::filesystem::path partial_;
    std::filesystem::path data_;
};

} // namespace kx
