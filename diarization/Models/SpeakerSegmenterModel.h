#pragma once

#include "VentrixCore/Core/BlockingQueue.h"
#include "VentrixCore/Core/Protected.h"
#include "diarization/Models/SpeakerSegmenterOutput.h"
#include "platform/ml/MLComputeUnits.h"
#include "platform/ml/MLModel.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>

namespace voxtrel {

/// The speaker-segmentation model: cuts 16 kHz mono audio into 30-second chunks and tells, per
/// sliding window of a chunk, which local speakers are active in which frames.
class SpeakerSegmenterModel {
public:
    static constexpr int64_t sampleRate = 16000;
    static constexpr int64_t chunkSamples = 480000;

    /// The window layout the model declares, checked when it loads.
    struct Geometry {
        int64_t windows = 0;         // N: sliding windows per chunk
        int64_t windowSamples = 0;   // W: samples per window
        int64_t inputSamples = 0;    // L: samples of the model input
        int64_t framesPerWindow = 0; // F: output frames per window
        int64_t localSpeakers = 0;   // S: local speakers per window
    };

    SpeakerSegmenterModel(std::filesystem::path modelURL, platform::ml::MLComputeUnits computeUnits,
                          int64_t concurrentWorkers, bool useFullRedundancy);

    /// Loads the model and checks its geometry (a model that would divide by zero or never advance
    /// through the audio is rejected). With `prewarm` the model is released again.
    void loadModel(bool prewarm);
    void unloadModel();
    bool isLoaded() const { return model_.get() != nullptr; }
    bool isPrewarmed() const;

    const std::filesystem::path &modelURL() const { return modelURL_; }
    platform::ml::MLComputeUnits computeUnits() const { return computeUnits_; }
    int64_t concurrentWorkers() const { return concurrentWorkers_; }
    bool useFullRedundancy() const { return useFullRedundancy_; }

    /// The loaded model's geometry; none while no model is loaded.
    std::optional<Geometry> geometry() const;
    /// Seconds of one window (0 without a model).
    float secondsPerWindow() const;
    /// Output frames of one window (0 without a model).
    float framesPerWindow() const;
    /// Overlap of two consecutive windows, in samples (0 without a model).
    int64_t strideOffset() const;
    /// Output frames per second (0 without a model).
    float frameRate() const;
    /// The number of chunks `predict` makes of `sampleCount` samples.
    int64_t chunkCount(int64_t sampleCount) const;

    /// Segments the audio (all but the last `windowPadding` samples) chunk by chunk on up to
    /// `concurrentWorkers` threads and pushes one output per chunk, in completion order, to
    /// `outputs`, which is closed when this returns or throws. A chunk whose inference fails gives
    /// a placeholder output; a missing model throws modelUnavailable; a stop throws CancellationError.
    void predict(std::span<const float> audio, ventrix::BlockingQueue<SpeakerSegmenterOutput> &outputs,
                 int64_t windowPadding, std::stop_token stop = {}) const;

    /// Checks a segmenter description; throws VoxtrelError (invalidModelOutput) naming the fault.
    static Geometry checkedGeometry(const platform::ml::MLModelDescription &description);

private:
    struct Loaded {
        platform::ml::MLModel model;
        Geometry geometry;
    };

    std::filesystem::path modelURL_;
    platform::ml::MLComputeUnits computeUnits_;
    ventrix::Protected<std::shared_ptr<const Loaded>> model_;
    ventrix::Protected<bool> prewarmed_{false};
    int64_t concurrentWorkers_;
    bool useFullRedundancy_;
};

} // namespace voxtrel
