// The files a model keeps its weights in ("external data"), read into memory as the model is
// and handed to the runtime, which copies them into the session: no file of the user's is
// mapped, so one cut or written again while the session runs (an exporter writing the model
// again does both) cannot stop the process with a bus error. A file cut short while it is
// read is refused, naming it.
#pragma once

#include "ml/ModelFile.h"
#include "ml/OrtApi.h"

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kx {

class ModelWeights {
public:
    // One file, by the location the model gives it. Locations that name one file ("w.bin",
    // "./w.bin", a second name of it) share the bytes it was read into once.
    struct File {
        std::string location;
        struct stat status {}; // of the file as it was opened and read
        std::shared_ptr<const std::byte[]> bytes;
        std::size_t size = 0;
    };

    // Reads each file that a tensor of `model` names (its bytes are read first), from the
    // model's folder: a location that leaves the folder (absolute, "..", a link to outside)
    // is refused as the runtime refuses it, and so is a file that is missing, is no regular
    // file, cannot be read or is cut short meanwhile, with Ort::Exception "Load model from
    // <model> failed: ..." naming the tensor or the file. The runtime reads the data of some
    // tensors (of subgraphs, sparse ones) only from files: those files are copied into a
    // folder of this object's own, which it removes when it goes.
    explicit ModelWeights(const ModelFile& model);
    ModelWeights(const ModelWeights&) = delete;
    ModelWeights& operator=(const ModelWeights&) = delete;

    // Hands the files to the runtime with `options`, which must not outlive this object: in
    // memory, and the folder where the runtime finds the copies. That folder is never the
    // model's own: a tensor that the model names in a way read here does not follow finds no
    // file of the user's to map.
    void handTo(Ort::SessionOptions& options) const;

    const std::vector<File>& files() const noexcept { return files_; }
    // Whether the runtime reads some of them from files: from copies of this object's own.
    bool readFromFiles() const noexcept { return !copies_.folder.empty(); }

private:
    // The folder of the copies, removed with all it holds when it goes; empty: none was made.
    class Copies {
    public:
        Copies() = default;
        ~Copies();
        Copies(const Copies&) = delete;
        Copies& operator=(const Copies&) = delete;
        std::filesystem::path folder;
    };

    std::vector<File> files_;
    Copies copies_;
};

} // namespace kx
