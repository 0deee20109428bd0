/*
 * Thin wrappers that forward a prediction, with or without model state, to the model's own
 * prediction call and return its result.
 */
#include "VentrixCore/Core/MLModelExtensions.h"

namespace ventrix {

platform::ml::MLDictionaryFeatureProvider asyncPrediction(const platform::ml::MLModel &model,
                                                          const platform::ml::MLFeatureProvider &input,
                                                          const platform::ml::MLPredictionOptions &options) {
    // No work moves to another thread here: despite the name, the result is computed before this
    // returns.
    return model.prediction(input, options);
}

platform::ml::MLDictionaryFeatureProvider asyncStatefulPrediction(const platform::ml::MLModel &model,
                                                                  const platform::ml::MLFeatureProvider &input,
                                                                  platform::ml::MLState &state,
                                                                  const platform::ml::MLPredictionOptions &options) {
    return model.prediction(input, state, options);
}

} // namespace ventrix
