#pragma once

#include "platform/ml/MLDictionaryFeatureProvider.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/MLPredictionOptions.h"
#include "platform/ml/MLState.h"

namespace ventrix {

/// The prediction call both engines use. It blocks until the model has run, so callers that must not
/// wait (the user interface) run it on a worker thread. A prediction error (platform::ml::MLError)
/// reaches the caller unchanged.
platform::ml::MLDictionaryFeatureProvider asyncPrediction(const platform::ml::MLModel &model,
                                                          const platform::ml::MLFeatureProvider &input,
                                                          const platform::ml::MLPredictionOptions &options = {});

/// The same with model state: the state's buffers go in and receive the model's new values.
platform::ml::MLDictionaryFeatureProvider asyncStatefulPrediction(const platform::ml::MLModel &model,
                                                                  const platform::ml::MLFeatureProvider &input,
                                                                  platform::ml::MLState &state,
                                                                  const platform::ml::MLPredictionOptions &options = {});

} // namespace ventrix
