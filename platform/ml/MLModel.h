#pragma once

#include "platform/ml/MLDictionaryFeatureProvider.h"
#include "platform/ml/MLFeatureProvider.h"
#include "platform/ml/MLModelConfiguration.h"
#include "platform/ml/MLModelDescription.h"
#include "platform/ml/MLPredictionOptions.h"
#include "platform/ml/MLState.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform::ml {

/// A compiled model, loaded from disk and ready to predict.
///
/// On disk a model is either a `<Name>.mlmodelc` folder holding `model.pt`, or the package form whose
/// archive file lies at `<Name>.mlpackage/Data/com.apple.CoreML/model.mlmodel` (the folder or the file
/// may be given). The archive is a TorchScript module whose
/// `forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]` takes every input (and, for a
/// stateful model, every state) by feature name and returns every output (and each state's new value
/// under the state's name), and which carries its MLModelDescription as the extra file
/// `description.json`.
///
/// Predictions check names, element types and shapes against the description on the way in and on
/// the way out, run in inference mode, hand floating inputs to the model as float32 (half precision is
/// storage only) and integer inputs as their declared type, and cast every output to its declared type.
/// A float32 input reaches the model without a copy; an output whose type already matches is handed
/// over without a copy. Predictions may run concurrently on one model.
///
/// Every failure (missing file, unreadable archive, bad description, missing feature, wrong type or
/// shape, a failure inside the model) throws MLError with a message that names the model and the
/// feature.
class MLModel {
public:
    /// Loads the model; throws MLError.
    explicit MLModel(const std::filesystem::path &url, MLModelConfiguration configuration = {});
    ~MLModel();
    MLModel(MLModel &&) noexcept;
    MLModel &operator=(MLModel &&) noexcept;
    MLModel(const MLModel &) = delete;
    MLModel &operator=(const MLModel &) = delete;

    /// The model's name: the compiled folder's or package's stem ("AudioEncoder"), else the file name.
    const std::string &name() const;
    const std::filesystem::path &archivePath() const;
    const MLModelDescription &modelDescription() const;
    const MLModelConfiguration &configuration() const;

    /// Runs a model without states.
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider &input, const MLPredictionOptions &options = {}) const;
    /// Runs a stateful model: the state's buffers go in beside the inputs and receive the new values.
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider &input, MLState &state,
                                           const MLPredictionOptions &options = {}) const;
    /// Fresh zero-filled buffers for every state the model declares.
    MLState makeState() const;

    /// Releases the loaded module; the description stays readable, predictions throw MLError
    /// (modelUnloaded). Predictions already running finish first.
    void unload();
    bool isLoaded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::ml
