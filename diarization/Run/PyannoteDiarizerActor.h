#pragma once

#include "diarization/DiarizationOptions.h"
#include "diarization/DiarizationProgressCallback.h"
#include "diarization/PyannoteDiarizationOptions.h"
#include "diarization/PyannoteDiarizationTimings.h"
#include "diarization/Results/DiarizationResult.h"
#include "diarization/Run/DiarizerConfig.h"

#include <functional>
#include <mutex>
#include <span>
#include <stop_token>

namespace voxtrel {

/// Performs diarization runs over one configuration, one run at a time: the segmenter feeds its
/// chunk outputs through a closable queue to concurrent embedding workers, the clusterer labels
/// the collected embeddings, and post-processing turns them into speaker activity and turns.
class PyannoteDiarizerActor {
public:
    explicit PyannoteDiarizerActor(DiarizerConfig config);

    /// The whole run. Only PyannoteDiarizationOptions are honoured (anything else counts as none).
    /// Samples that are not finite numbers are heard as silence. A stop on `stop` ends the run with
    /// ventrix::CancellationError, also while clustering.
    DiarizationResult diarize(std::span<const float> audio, const DiarizationOptions *options,
                              const DiarizationProgressCallback &progressCallback, std::stop_token stop = {});

    /// Loads the segmenter and the embedder when they are not loaded.
    void loadModels();

    const DiarizerConfig &config() const { return config_; }
    int64_t audioLength() const;
    PyannoteDiarizationTimings timings() const;
    double modelLoadTime() const;

private:
    class Reporter;

    void resetRun();
    void segmentAndEmbed(std::span<const float> audio, const PyannoteDiarizationOptions *options, Reporter &reporter,
                         std::stop_token stop);
    DiarizationResult clusterAndPostProcess(const PyannoteDiarizationOptions *options, Reporter &reporter,
                                            std::stop_token stop);
    void loadModelsLocked();

    const DiarizerConfig config_;
    std::mutex runMutex_;           // one run at a time
    mutable std::mutex stateMutex_; // the fields below, for readers outside the run
    int64_t audioLength_ = 0;
    PyannoteDiarizationTimings timings_;
    double modelLoadTime_ = 0;
};

} // namespace voxtrel
