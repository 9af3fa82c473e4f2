#include "ml/OrtInferenceRunner.h"

#include "ml/InputTensor.h"
#include "ml/ModelCache.h"
#include "ml/ModelFile.h"
#include "ml/ModelWeights.h"
#include "ml/OrtRuntimeLibrary.h"
#include "ml/ProviderOptions.h"
#include "ml/SessionThreads.h"

#include <onnxruntime_session_options_config_keys.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace kx {
namespace {

constexpr const char* deviceUnavailable = "Inference device not available; choose another device";
constexpr const char* notInitialized = "Inference runtime is not initialized";

const InferenceProvider& providerNamed(std::string_view name)
{
    return inferenceProviders(true).at(name, "");
}

int devicePosition(const InferenceProvider& provider, std::string_view name)
{
    if (name.empty())
        return 0;
    for (std::size_t position = 0; position < provider.devices.size(); ++position)
        if (provider.devices[position].matches(name))
            return static_cast<int>(position);
    throw std::out_of_range("symbolic_vector::find_or(key) not found");
}

// The provider's own device id, which it takes as an int.
int deviceId(const InferenceDevice& device)
{
    if (device.index < INT_MIN || device.index > INT_MAX)
        throw std::runtime_error(deviceUnavailable);
    return static_cast<int>(device.index);
}

void appendDirectml(Ort::SessionOptions& options, std::int64_t index)
{
    try {
        const void* directml = nullptr;
        Ort::ThrowOnError(Ort::GetApi().GetExecutionProviderApi("DML", ortApiVersion, &directml));
        options.AppendExecutionProvider("DML", {{"device_id", std::to_string(index)}});
        options.DisableMemPattern();
    } catch (const std::exception&) {
        throw std::runtime_error("Inference runtime failed to setup DirectML for machine learning");
    }
}

std::string utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// What the runtime says of bytes it cannot load, in the words of a file.
std::string loadFailureReason(std::string_view runtimeText)
{
    if (runtimeText == "No graph was found in the protobuf.")
        return "no graph in the file";
    if (runtimeText == "Failed to load model because protobuf parsing failed.")
        return "no ONNX model in the file (protobuf parsing failed)";
    return std::string(runtimeText);
}

// The runtime writes the optimised model into the cache while it makes the session.
void writeOptimised(Ort::SessionOptions& options, const ModelCacheWrite& write)
{
    if (write.partial().empty())
        return;
    options.SetOptimizedModelFilePath(write.partial().c_str());
    options.AddConfigEntry(kOrtSessionOptionsOptimizedModelExternalInitializersFileName, write.dataName().c_str());
}

// A session of the model's bytes as they were checked, and of the files it keeps its weights
// in, read as the model is: the runtime maps none of them. Given bytes, the runtime names no
// file in its refusals: they are made to name the one that was read. `options` serve this
// one session: the files they hand to the runtime go when it is made. With `cache`, the
// runtime writes the optimised model into the cache as it makes the session.
Ort::Session sessionOf(const Ort::Env& environment, const ModelFile& model, Ort::SessionOptions options,
                       ModelCacheWrite* cache = nullptr)
{
    const std::span<const std::byte> bytes = model.bytes();
    const ModelWeights weights(model);
    weights.handTo(options);
    // The runtime's optimised model would name the files it read weights from where the
    // model names them, which the cache's folder does not hold.
    if (weights.readFromFiles())
        cache = nullptr;
    if (cache != nullptr)
        writeOptimised(options, *cache);
    Ort::Session session(nullptr);
    try {
        session = Ort::Session(environment, bytes.data(), bytes.size(), options);
    } catch (const Ort::Exception& e) {
        throw Ort::Exception(loadFailureText(model.path(), loadFailureReason(e.what())), e.GetOrtErrorCode());
    }
    if (cache != nullptr)
        cache->commit(weights.files());
    return session;
}

// The session of a cache entry of `model`, or none when the entry cannot be loaded (cut short,
// other bytes, its data gone): the entry is then removed, to be made again from the model.
// None too when the entry opened is no longer the one the cache answered with, with its
// model's weights as they are: another process put another in place meanwhile.
Ort::Session cachedSession(const Ort::Env& environment, const std::filesystem::path& entry,
                           const std::filesystem::path& model, Ort::SessionOptions options)
{
    try {
        const ModelFile file(entry);
        if (!modelCacheEntryCurrent(file, model))
            return Ort::Session(nullptr);
        return sessionOf(environment, file, std::move(options));
    } catch (const std::exception& e) {
        spdlog::warn("The compiled-model cache entry {} could not be loaded and is made again: {}", entry.string(),
                     e.what());
        removeModelCacheEntry(entry);
        return Ort::Session(nullptr);
    }
}

} // namespace

OrtInferenceRunner::OrtInferenceRunner(std::filesystem::path model, std::string_view provider, std::string_view device)
    : OrtInferenceRunner(std::move(model), providerNamed(provider), devicePosition(providerNamed(provider), device))
{
}

OrtInferenceRunner::OrtInferenceRunner(std::filesystem::path model, const InferenceProvider& provider, int device)
    : runtime_(inferenceRuntime())
{
    createSession(std::move(model), provider, device);
}

void OrtInferenceRunner::createSession(std::filesystem::path model, const InferenceProvider& provider, int device)
{
    if (model.empty())
        throw std::runtime_error("Invalid @mlmodel");
    if (device < 0 || static_cast<std::size_t>(device) >= provider.devices.size())
        throw std::runtime_error(deviceUnavailable);
    if (runtime_.environment() == nullptr)
        throw std::runtime_error(notInitialized);
    const InferenceDevice& chosen = provider.devices[static_cast<std::size_t>(device)];
    // Opened once: the cache's key and the session both come from this open file. Its bytes
    // are read only for a session made from it, never for one of the cache.
    const ModelFile file(std::move(model));

    std::filesystem::path entry;
    std::optional<ModelCacheWrite> optimised;
    std::string engineCache; // must outlive the TensorRT options
    const std::string_view name = provider.name;
    if (name == "cpu") {
        const ModelCacheFile cached = modelCacheFile(file, provider, device, "");
        if (!cached.useAsModel)
            optimised.emplace(cached.path / file.path().filename());
        else if (cached.path != file.path())
            entry = cached.path;
    } else if (name == "directml") {
        executionMode_ = ORT_SEQUENTIAL;
    } else if (name == "tensor" || name == "tensor_fp16") {
        engineCache = utf8(modelCacheFile(file, provider, device, "").path);
    } else if (name != "cuda") {
        throw std::runtime_error(deviceUnavailable);
    }
    // Made anew for each session tried: what one hands to the runtime goes with that session.
    const auto options = [&] {
        Ort::SessionOptions options;
        options.SetLogId("kx.oriel");
        if (name == "directml")
            appendDirectml(options, chosen.index);
        else if (name == "cuda")
            options.AppendExecutionProvider_CUDA(cudaProviderOptions(deviceId(chosen)));
        else if (name == "tensor" || name == "tensor_fp16")
            options.AppendExecutionProvider_TensorRT(tensorRtProviderOptions(name, deviceId(chosen), engineCache));
        options.SetExecutionMode(static_cast<ExecutionMode>(executionMode_));
        useProcessThreadPools(options);
        return options;
    };

    const Ort::Env& environment = *runtime_.environment();
    if (!entry.empty()) {
        session_ = cachedSession(environment, entry, file.path(), options());
        if (!session_)
            optimised.emplace(entry);
    }
    if (!session_)
        session_ = sessionOf(environment, file, options(), optimised ? &*optimised : nullptr);
    readNames();
}

void OrtInferenceRunner::readNames()
{
    Ort::AllocatorWithDefaultOptions allocator;
    const std::size_t inputs = session_.GetInputCount();
    const std::size_t outputs = session_.GetOutputCount();
    if (inputs == 0 || outputs == 0)
        throw std::runtime_error(
            fmt::format("Inference model has unexpected {} input(s) and {} output(s)", inputs, outputs));
    // Reserved first: the pointer vectors point into these strings.
    inputNames_.reserve(inputs);
    inputNamePtrs_.reserve(inputs);
    outputNames_.reserve(outputs);
    outputNamePtrs_.reserve(outputs);

    for (std::size_t i = 0; i < inputs; ++i) {
        const Ort::TypeInfo type = session_.GetInputTypeInfo(i);
        if (type.GetONNXType() != ONNX_TYPE_TENSOR)
            continue;
        const std::vector<std::int64_t> shape = type.GetTensorTypeAndShapeInfo().GetShape();
        if (shape.size() != 4)
            continue;
        if (shape[0] != 1)
            throw std::runtime_error(
                fmt::format("Inference model input node {} requires batch of {}; this is not supported", i, shape[0]));
        inputNames_.emplace_back(session_.GetInputNameAllocated(i, allocator).get());
        inputNamePtrs_.push_back(inputNames_.back().c_str());
        inputPositions_.push_back(i);
    }
    for (std::size_t i = 0; i < outputs; ++i) {
        outputNames_.emplace_back(session_.GetOutputNameAllocated(i, allocator).get());
        outputNamePtrs_.push_back(outputNames_.back().c_str());
    }
}

std::vector<std::size_t> OrtInferenceRunner::unfedInputs(std::size_t frames) const
{
    const auto fed = inputPositions_.begin() + static_cast<std::ptrdiff_t>(std::min(frames, inputPositions_.size()));
    std::vector<std::size_t> unfed;
    for (std::size_t i = 0; i < session_.GetInputCount(); ++i)
        if (std::find(inputPositions_.begin(), fed, i) == fed &&
            session_.GetInputTypeInfo(i).GetONNXType() != ONNX_TYPE_OPTIONAL)
            unfed.push_back(i);
    return unfed;
}

std::string OrtInferenceRunner::modelInputName(std::size_t position) const
{
    Ort::AllocatorWithDefaultOptions allocator;
    return session_.GetInputNameAllocated(position, allocator).get();
}

std::vector<Ort::Value> OrtInferenceRunner::run(std::span<const cv::UMatmeta> inputs)
{
    return run(inputs, outputNamePtrs_);
}

std::vector<Ort::Value> OrtInferenceRunner::run(std::span<const cv::UMatmeta> inputs,
                                                std::span<const char* const> asked)
{
    if (!session_ || runtime_.cpuMemory() == nullptr)
        throw std::runtime_error(notInitialized);
    if (inputNames_.size() < inputs.size())
        throw std::runtime_error("Inference received wrong number of input tensors");

    std::vector<InputTensor> tensors;
    tensors.reserve(inputs.size());
    std::vector<const OrtValue*> values;
    values.reserve(inputs.size());
    for (const cv::UMatmeta& frame : inputs) {
        tensors.emplace_back(frame, *runtime_.cpuMemory());
        values.push_back(tensors.back().value);
    }

    std::vector<OrtValue*> produced(asked.size(), nullptr);
    {
        std::unique_lock lock(runMutex_, std::defer_lock);
        if (executionMode_ == ORT_SEQUENTIAL)
            lock.lock();
        // The runtime's words, which quote the model's node names, go as they are: they are
        // escaped where they join a message.
        Ort::ThrowOnError(Ort::GetApi().Run(session_, nullptr, inputNamePtrs_.data(), values.data(), values.size(),
                                            asked.data(), asked.size(), produced.data()));
    }
    std::vector<Ort::Value> outputs;
    outputs.reserve(produced.size());
    for (OrtValue* value : produced)
        outputs.emplace_back(value); // owned from here, so that a refusal below frees them all
    for (const Ort::Value& value : outputs) {
        if (!value)
            throw std::runtime_error("Inference has wrong number of output tensors");
        if (!value.IsTensor())
            throw std::runtime_error("Inference has unexpected output");
    }
    return outputs;
}

} // namespace kx
