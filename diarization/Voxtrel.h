#pragma once

#include "diarization/Diarizer.h"
#include "diarization/Results/RTTMLine.h"
#include "diarization/VoxtrelConfig.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace voxtrel {

/// The diarization engine as the application uses it: built from a configuration, it owns one
/// diarizer and diarizes audio after making sure the models are loaded.
class Voxtrel {
public:
    /// Sets the shared log level (the configuration's when verbose, else none), takes the
    /// configuration's diarizer or builds the default one from a PyannoteConfig (anything else
    /// fails with invalidConfiguration), then downloads and loads as the configuration says.
    explicit Voxtrel(const VoxtrelConfig &config, std::stop_token stop = {});
    virtual ~Voxtrel() = default;

    const std::shared_ptr<Diarizer> &diarizer() const { return diarizer_; }
    void setDiarizer(std::shared_ptr<Diarizer> diarizer) { diarizer_ = std::move(diarizer); }

    /// For a model-managed diarizer: returns once the models are loaded, sharing one load among
    /// concurrent callers. Any other diarizer is left alone.
    virtual void ensureModelsLoaded(std::stop_token stop = {});
    virtual void unloadModels();
    /// Makes sure the models are loaded, then diarizes 16 kHz mono samples.
    virtual DiarizationResult diarize(std::span<const float> audio, const DiarizationOptions *options,
                                      const DiarizationProgressCallback &progressCallback, std::stop_token stop = {});

    /// The RTTM lines of a result: one per speaker turn, or per run of one speaker's words when
    /// recognized text is given.
    static std::vector<RTTMLine>
    generateRTTM(const DiarizationResult &result, const SpeakerInfoStrategy &strategy,
                 const std::optional<std::vector<std::shared_ptr<murmelo::TranscriptionResult>>> &transcription,
                 const std::string &fileName);

private:
    std::shared_ptr<Diarizer> diarizer_;
};

} // namespace voxtrel
