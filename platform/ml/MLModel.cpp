/*
 * Loads a TorchScript archive that carries a JSON model description, and runs predictions by
 * matching the caller's features against that description. The constructor resolves the path,
 * reads the archive and its description, and requires a forward method. Impl keeps the module
 * behind a shared pointer guarded by a mutex: unload drops it while any running prediction keeps
 * its own reference. A prediction passes all inputs and states to forward as one dictionary. It
 * checks the returned dictionary against the declared outputs and states, and writes new state
 * values back only after every check passes. Models that declare states must be run with an
 * MLState from makeState.
 */
#include "platform/ml/MLModel.h"

#include "platform/ml/MLError.h"
#include "platform/ml/TorchTensorBridge.h"

#include <torch/script.h>

#include <map>
#include <mutex>

namespace platform::ml {

namespace fs = std::filesystem;

namespace {

// The extra file asked of the archive next to the module; its text is the model description.
const char *const descriptionFile = "description.json";

// Formats a shape for error messages: {1, 80, 3000} gives "[1, 80, 3000]".
std::string shapeText(const std::vector<int64_t> &shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

std::string shapeText(at::IntArrayRef shape) { return shapeText(std::vector<int64_t>(shape.begin(), shape.end())); }

/// LibTorch messages carry a backtrace and the model's source; the first line is the part a user can read.
std::string firstLine(const std::string &text) {
    // With no newline, find returns npos and substr keeps the whole text. An empty first line
    // becomes "unknown error", so no message ends in nothing.
    const auto end = text.find('\n');
    std::string line = text.substr(0, end);
    return line.empty() ? std::string("unknown error") : line;
}

// For LibTorch errors, reads the text without its backtrace and remembers the last line that is
// not blank. That last line is returned only when the first line is the interpreter's "The
// following operation failed" preamble; otherwise the first line is. Other exceptions give their
// first line.
std::string torchMessage(const std::exception &error) {
    if (const auto *torchError = dynamic_cast<const c10::Error *>(&error)) {
        // A failure inside TorchScript code reports the interpreter's preamble first; the cause is the last line.
        const std::string &text = torchError->what_without_backtrace();
        std::string last;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (line.find_first_not_of(" \t") != std::string::npos) last = line;
            start = end + 1;
        }
        const std::string first = firstLine(text);
        return first.rfind("The following operation failed", 0) == 0 && !last.empty() ? last : first;
    }
    return firstLine(error.what());
}

// Walks up from the path to the nearest part ending in .mlmodelc or .mlpackage and uses its stem:
// "/m/Tiny.mlmodelc/model.pt" gives "Tiny". With no such part, the file name is used. The loop
// stops at an empty path, at the root, or where a parent equals itself.
std::string modelNameFor(const fs::path &url) {
    for (fs::path p = url; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        const auto extension = p.extension();
        if (extension == ".mlmodelc" || extension == ".mlpackage") return p.stem().string();
        if (p.parent_path() == p) break;
    }
    return url.filename().string();
}

fs::path resolveArchive(const fs::path &url) {
    std::error_code error;
    // The error_code overload reports a missing path through status rather than by throwing, so it
    // becomes fileMissing below.
    const auto status = fs::status(url, error);
    if (!fs::exists(status)) throw MLError(MLError::Code::fileMissing, "The model file " + url.string() + " does not exist.");
    if (fs::is_directory(status)) {
        // Candidates are tried in order, and the first regular file wins; a folder with neither is
        // fileMissing.
        for (const char *candidate : {"model.pt", "Data/com.apple.CoreML/model.mlmodel"}) {
            if (fs::is_regular_file(url / candidate, error)) return url / candidate;
        }
        throw MLError(MLError::Code::fileMissing, "The model folder " + url.string() + " holds no model archive (model.pt).");
    }
    // Something that exists but is neither a folder nor a regular file is invalidArchive, not
    // fileMissing.
    if (!fs::is_regular_file(status)) throw MLError(MLError::Code::invalidArchive, "The model path " + url.string() + " is not a file.");
    return url;
}

// Only floating point against non-floating point is checked, so a float16 array is accepted for a
// float32 input. The declared type is handed to the conversion in run.
bool sameKind(MLMultiArrayDataType declared, MLMultiArrayDataType given) {
    return isFloatingPoint(declared) == isFloatingPoint(given);
}

} // namespace

// Fields are set once by the constructor; only module changes afterwards, and only under mutex.
struct MLModel::Impl {
    std::string name;
    fs::path archivePath;
    MLModelDescription description;
    MLModelConfiguration configuration;
    mutable std::mutex mutex;
    std::shared_ptr<torch::jit::Module> module;

    // Returns a copy of the pointer taken under the lock, so the module stays alive for the caller
    // even if unload runs meanwhile. Once the module is unloaded, it throws modelUnloaded.
    std::shared_ptr<torch::jit::Module> loadedModule() const {
        std::lock_guard lock(mutex);
        if (!module) throw MLError(MLError::Code::modelUnloaded, "The model " + name + " has been unloaded.");
        return module;
    }

    MLDictionaryFeatureProvider run(const MLFeatureProvider &input, MLState *state) const;
};

// name and archivePath are set first because the error messages below quote them; resolveArchive
// can throw before anything is loaded.
MLModel::MLModel(const fs::path &url, MLModelConfiguration configuration) : impl_(std::make_unique<Impl>()) {
    impl_->name = modelNameFor(url);
    impl_->configuration = configuration;
    impl_->archivePath = resolveArchive(url);
    // An entry keyed by the description's name asks load to fill in that file's contents. If it is
    // still empty afterwards, the archive carried none, or an empty one.
    torch::jit::ExtraFilesMap extraFiles{{descriptionFile, ""}};
    torch::jit::Module module;
    try {
        module = torch::jit::load(impl_->archivePath.string(), torch::kCPU, extraFiles);
    } catch (const std::exception &error) {
        throw MLError(MLError::Code::invalidArchive,
                      "The model archive " + impl_->archivePath.string() + " could not be read: " + torchMessage(error));
    }
    if (extraFiles[descriptionFile].empty())
        throw MLError(MLError::Code::invalidArchive, "The model archive " + impl_->archivePath.string() + " carries no model description (description.json).");
    try {
        impl_->description = MLModelDescription::fromJson(extraFiles[descriptionFile]);
    } catch (const MLError &error) {
        // Keeps the description's own error code and appends the archive path to its message.
        throw MLError(error.code(), std::string(error.what()) + " (" + impl_->archivePath.string() + ")");
    }
    if (!module.find_method("forward"))
        throw MLError(MLError::Code::invalidArchive, "The model archive " + impl_->archivePath.string() + " has no forward method.");
    // Puts the module in evaluation mode before any prediction runs.
    module.eval();
    impl_->module = std::make_shared<torch::jit::Module>(std::move(module));
}

MLModel::~MLModel() = default;
MLModel::MLModel(MLModel &&) noexcept = default;
MLModel &MLModel::operator=(MLModel &&) noexcept = default;

const std::string &MLModel::name() const { return impl_->name; }
const fs::path &MLModel::archivePath() const { return impl_->archivePath; }
const MLModelDescription &MLModel::modelDescription() const { return impl_->description; }
const MLModelConfiguration &MLModel::configuration() const { return impl_->configuration; }

void MLModel::unload() {
    std::shared_ptr<torch::jit::Module> released;
    {
        std::lock_guard lock(impl_->mutex);
        // The swap empties the shared pointer under the lock, so later predictions see it as
        // unloaded.
        released.swap(impl_->module);
    }
    // The module is destroyed here, outside the lock, or by the last running prediction.
}

bool MLModel::isLoaded() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->module != nullptr;
}

// One array per declared state, keyed by the state's name, with its declared shape and type.
MLState MLModel::makeState() const {
    std::map<std::string, MLMultiArray> buffers;
    for (const auto &state : impl_->description.states) buffers.emplace(state.name, MLMultiArray(state.shape, state.dataType));
    return MLState(std::move(buffers));
}

MLDictionaryFeatureProvider MLModel::prediction(const MLFeatureProvider &input, const MLPredictionOptions &) const {
    // Stateful models are refused here, because their forward expects state tensors in the
    // dictionary.
    if (!impl_->description.states.empty())
        throw MLError(MLError::Code::stateMismatch, "The model " + impl_->name + " keeps state: run it with a state from makeState().");
    return impl_->run(input, nullptr);
}

MLDictionaryFeatureProvider MLModel::prediction(const MLFeatureProvider &input, MLState &state, const MLPredictionOptions &) const {
    if (impl_->description.states.empty())
        throw MLError(MLError::Code::stateMismatch, "The model " + impl_->name + " keeps no state.");
    const auto &buffers = state.buffers();
    // Requires the same number of buffers, and for each declared state a buffer of that name with
    // exactly the declared type and shape. A missing or extra buffer therefore fails. Unlike
    // inputs, state types must match exactly.
    bool matches = buffers.size() == impl_->description.states.size();
    for (const auto &declared : impl_->description.states) {
        const auto found = buffers.find(declared.name);
        matches = matches && found != buffers.end() && found->second.dataType() == declared.dataType &&
                  found->second.shape() == declared.shape;
    }
    if (!matches) throw MLError(MLError::Code::stateMismatch, "The state given to the model " + impl_->name + " was made for another model.");
    return impl_->run(input, &state);
}

MLDictionaryFeatureProvider MLModel::Impl::run(const MLFeatureProvider &input, MLState *state) const {
    const auto loaded = loadedModule();
    // Turns off gradient tracking for the rest of this call.
    c10::InferenceMode inferenceMode;

    // The input tensors stay referenced here until the outputs are taken, so an output that is one of
    // them (or a view of one) shows a shared storage below and is copied rather than adopted.
    std::vector<at::Tensor> inputTensors;
    c10::Dict<std::string, at::Tensor> inputs;
    // Only declared names are looked up, so extra features the caller gives are ignored. A missing
    // input, a kind mismatch or a shape mismatch throws before the model runs.
    for (const auto &declared : description.inputs) {
        const auto value = input.featureValue(declared.name);
        if (!value) throw MLError(MLError::Code::featureMissing, "The model " + name + " needs the input \"" + declared.name + "\", which was not given.");
        if (!sameKind(declared.dataType, value->dataType()))
            throw MLError(MLError::Code::featureType, "The input \"" + declared.name + "\" of the model " + name + " must hold " +
                                                          std::string(dataTypeName(declared.dataType)) + " values, not " +
                                                          std::string(dataTypeName(value->dataType())) + ".");
        if (value->shape() != declared.shape)
            throw MLError(MLError::Code::featureShape, "The input \"" + declared.name + "\" of the model " + name + " must have the shape " +
                                                           shapeText(declared.shape) + ", not " + shapeText(value->shape()) + ".");
        inputTensors.push_back(detail::modelInputFrom(*value, declared.dataType));
        inputs.insert(declared.name, inputTensors.back());
    }
    // States go into the same dictionary as the inputs, under their declared names.
    if (state) {
        for (const auto &declared : description.states) {
            inputTensors.push_back(detail::modelInputFrom(state->multiArray(declared.name), declared.dataType));
            inputs.insert(declared.name, inputTensors.back());
        }
    }

    std::map<std::string, at::Tensor> results;
    try {
        // forward receives a single dictionary argument, and must return a dictionary of string
        // keys to tensors.
        c10::IValue returned = loaded->forward({c10::IValue(std::move(inputs))});
        if (!returned.isGenericDict())
            throw MLError(MLError::Code::predictionFailed, "The model " + name + " did not return a dictionary of tensors.");
        for (const auto &entry : returned.toGenericDict()) {
            if (!entry.key().isString() || !entry.value().isTensor())
                throw MLError(MLError::Code::predictionFailed, "The model " + name + " did not return a dictionary of tensors.");
            results.emplace(entry.key().toStringRef(), entry.value().toTensor());
        }
    } catch (const MLError &) {
        throw;
    } catch (const std::exception &error) {
        throw MLError(MLError::Code::predictionFailed, "The model " + name + " failed: " + torchMessage(error));
    }

    // Sizes must equal the declared shape exactly. The element type must be one the bridge knows,
    // or floating point, or integral (bool included).
    auto checkShape = [&](const std::string &what, const MLFeatureDescription &declared, const at::Tensor &tensor) {
        if (tensor.sizes() != at::IntArrayRef(declared.shape))
            throw MLError(MLError::Code::featureShape, "The model " + name + " gave " + what + " \"" + declared.name + "\" the shape " +
                                                           shapeText(tensor.sizes()) + " instead of " + shapeText(declared.shape) + ".");
        if (!detail::dataTypeOf(tensor.scalar_type()) && !at::isFloatingType(tensor.scalar_type()) && !at::isIntegralType(tensor.scalar_type(), true))
            throw MLError(MLError::Code::featureType, "The model " + name + " gave " + what + " \"" + declared.name + "\" values that are not numbers.");
    };

    std::map<std::string, MLMultiArray> outputs;
    for (const auto &declared : description.outputs) {
        const auto found = results.find(declared.name);
        if (found == results.end())
            throw MLError(MLError::Code::featureMissing, "The model " + name + " did not produce the output \"" + declared.name + "\".");
        checkShape("the output", declared, found->second);
        // Only a tensor nobody else holds (not a model buffer, not an input, not another output) may
        // become the caller's array without a copy: callers write into outputs (the logits filters do).
        const at::Tensor &tensor = found->second;
        // The returned IValue and the input dictionary went out of scope with the try block, so an
        // output nobody else holds has exactly one tensor handle (its results entry) and one
        // storage reference.
        const bool solelyOwned = tensor.use_count() == 1 && tensor.storage().use_count() == 1;
        outputs.emplace(declared.name, detail::arrayFrom(tensor, declared.dataType, solelyOwned));
    }
    if (state) {
        // Every state is checked before any is written, so a missing or misshaped state throws
        // with the caller's state untouched.
        for (const auto &declared : description.states) {
            const auto found = results.find(declared.name);
            if (found == results.end())
                throw MLError(MLError::Code::featureMissing, "The model " + name + " did not produce the new value of the state \"" + declared.name + "\".");
            checkShape("the state", declared, found->second);
        }
        // Written only once every output and state checked out, so a failed prediction leaves the state as it was.
        for (const auto &declared : description.states) detail::copyInto(results.at(declared.name), state->multiArray(declared.name));
    }
    return MLDictionaryFeatureProvider(std::move(outputs));
}

} // namespace platform::ml
