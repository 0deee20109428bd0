/*
 * Runs the mel model on one window. The input must be a multi-array and a model must be set.
 * Cancellation is checked last, just before the prediction, which is timed by a signpost interval.
 * The named output becomes the spectrogram. The shape queries read the model description and give
 * nothing without a model.
 */
#include "Murmelo/Models/FeatureExtractor.h"

#include "Murmelo/Engine/Signposter.h"
#include "Murmelo/Engine/WhisperError.h"
#include "Murmelo/Models/MelFeatureProviders.h"
#include "Murmelo/Models/ModelShape.h"
#include "VentrixCore/Core/Cancellation.h"

namespace murmelo {

std::optional<int64_t> FeatureExtractor::melCount() const { return modelDimension(model(), "melspectrogram_features", 1, false); }

std::optional<int64_t> FeatureExtractor::windowSamples() const { return modelDimension(model(), "audio", 0, true); }

std::optional<FeatureExtractorOutputType> FeatureExtractor::logMelSpectrogram(const AudioProcessorOutputType &window, std::stop_token stop) {
    const auto *samples = std::get_if<platform::ml::MLMultiArray>(&window);
    if (samples == nullptr) throw WhisperError::audioProcessingFailed("FeatureExtractor input must be MLMultiArray");
    // Copied once so that a concurrent setModel does not change the model mid-run.
    const auto current = model();
    if (!current) throw WhisperError::modelsUnavailable("Models are unavailable");
    ventrix::throwIfCancelled(stop);
    const Signposter::Interval interval(Signposter::featureExtractor(), "ExtractAudioFeatures");
    const auto output = current->prediction(MelSpectrogramInput(*samples));
    auto features = output.featureValue("melspectrogram_features");
    // A model without the expected output is not one this stage can use.
    if (!features) throw WhisperError::transcriptionFailed("Mel output is nil");
    return FeatureExtractorOutputType(std::move(*features));
}

} // namespace murmelo
