/*
 * Runs the speaker segmenter over long audio. loadModel checks the model's interface once and
 * stores it together with its derived Geometry; the accessors answer from that snapshot and return
 * zero when nothing is loaded. predict cuts the audio into 30-second chunks, overlapping them when
 * full redundancy is on, and runs them on a pool of workers. For each chunk it processes, it
 * pushes a SpeakerSegmenterOutput or a failed placeholder into the queue, and it closes the queue
 * however it returns.
 */
#include "diarization/Models/SpeakerSegmenterModel.h"

#include "VentrixCore/Core/ConcurrentJobs.h"
#include "VentrixCore/Core/Logging.h"
#include "diarization/VoxtrelError.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace voxtrel {

namespace {

using Clock = std::chrono::steady_clock;
namespace ml = platform::ml;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void reject(const std::string &reason) {
    throw VoxtrelError(VoxtrelError::Kind::invalidModelOutput, "The speaker segmenter model cannot be used: " + reason);
}

// Returns the described feature, or rejects the model with a message naming the missing feature or
// its required rank.
const ml::MLFeatureDescription &feature(const ml::MLFeatureDescription *found, const char *name, size_t rank) {
    if (!found) reject(fmt::format("it has no \"{}\" feature.", name));
    if (found->shape.size() != rank) reject(fmt::format("\"{}\" must have {} dimensions.", name, rank));
    return *found;
}

// Gives the overlap between consecutive chunks in samples: one window minus one window step, so
// each chunk's first window starts one step after the previous chunk's last window. With 480000
// input samples, 160000-sample windows and 21 windows, the step is 16000 and the offset 144000, so
// chunks advance 336000 samples. It divides by windows - 1, so it needs at least two windows.
int64_t strideOffsetOf(const SpeakerSegmenterModel::Geometry &g) {
    const float w = static_cast<float>(g.windowSamples);
    const float step = (static_cast<float>(g.inputSamples) - w) / static_cast<float>(g.windows - 1);
    return static_cast<int64_t>(w - step);
}

} // namespace

SpeakerSegmenterModel::SpeakerSegmenterModel(std::filesystem::path modelURL, ml::MLComputeUnits computeUnits,
                                             int64_t concurrentWorkers, bool useFullRedundancy)
    : modelURL_(std::move(modelURL)), computeUnits_(computeUnits), concurrentWorkers_(concurrentWorkers),
      useFullRedundancy_(useFullRedundancy) {
    ventrix::Logging::info("[SpeakerSegmenter] initialized with " + modelURL_.filename().string() + " model");
}

// Everything that predict and the embedder index by is checked once, here at load: a 1-D chunk
// input, at least two windows, windows shorter than the chunk, output shapes that agree, and a
// chunk advance of at least one second.
SpeakerSegmenterModel::Geometry SpeakerSegmenterModel::checkedGeometry(const ml::MLModelDescription &description) {
    Geometry g;
    g.inputSamples = feature(description.input("waveform"), "waveform", 1).shape[0];
    const auto &windows = feature(description.output("sliding_window_waveform"), "sliding_window_waveform", 3);
    const auto &activity = feature(description.output("speaker_activity"), "speaker_activity", 2);
    const auto &ids = feature(description.output("speaker_ids"), "speaker_ids", 3);
    const auto &overlap =
        feature(description.output("overlapped_speaker_activity"), "overlapped_speaker_activity", 2);
    g.windows = windows.shape[0];
    g.windowSamples = windows.shape[2];
    g.framesPerWindow = ids.shape[1];
    g.localSpeakers = ids.shape[2];
    if (g.inputSamples != chunkSamples) reject("its input must hold one 30-second chunk of 480000 samples.");
    if (g.windows < 2) reject("it must cut each chunk into at least two windows.");
    if (g.windowSamples < 1 || g.windowSamples >= g.inputSamples)
        reject("its windows must be shorter than the chunk.");
    if (g.framesPerWindow < 1 || g.localSpeakers < 1) reject("it must give at least one frame and one speaker.");
    if (activity.shape != std::vector<int64_t>{g.windows, g.localSpeakers} || ids.shape[0] != g.windows ||
        overlap.shape != std::vector<int64_t>{g.windows, g.framesPerWindow})
        reject("its outputs disagree on the number of windows, frames or speakers.");
    const int64_t offset = strideOffsetOf(g);
    if (offset < 0 || (chunkSamples - offset) / sampleRate < 1)
        reject("consecutive chunks would not advance through the audio.");
    return g;
}

void SpeakerSegmenterModel::loadModel(bool prewarm) {
    ml::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits_;
    // The model is built and validated before anything is stored, so a failed check leaves model_
    // and prewarmed_ untouched; prewarm then drops the result.
    auto loaded = std::make_shared<Loaded>(Loaded{ml::MLModel(modelURL_, configuration), {}});
    loaded->geometry = checkedGeometry(loaded->model.modelDescription());
    if (prewarm) {
        loaded.reset();
        prewarmed_.set(true);
        return;
    }
    model_.set(std::move(loaded));
    prewarmed_.set(false);
}

void SpeakerSegmenterModel::unloadModel() {
    model_.set(nullptr);
    prewarmed_.set(false);
}

bool SpeakerSegmenterModel::isPrewarmed() const { return prewarmed_.get() && !isLoaded(); }

std::optional<SpeakerSegmenterModel::Geometry> SpeakerSegmenterModel::geometry() const {
    const auto loaded = model_.get();
    if (!loaded) return std::nullopt;
    return loaded->geometry;
}

float SpeakerSegmenterModel::secondsPerWindow() const {
    const auto g = geometry();
    return g ? static_cast<float>(g->windowSamples) / static_cast<float>(sampleRate) : 0.0f;
}

float SpeakerSegmenterModel::framesPerWindow() const {
    const auto g = geometry();
    return g ? static_cast<float>(g->framesPerWindow) : 0.0f;
}

int64_t SpeakerSegmenterModel::strideOffset() const {
    const auto g = geometry();
    return g ? strideOffsetOf(*g) : 0;
}

float SpeakerSegmenterModel::frameRate() const {
    const float seconds = secondsPerWindow();
    return seconds > 0 ? framesPerWindow() / seconds : 0.0f;
}

// For n of at least 1 and zero windowPadding, this equals the number of chunks predict makes. With
// full redundancy it is 1 + ceil((n - 480000) / advance), clamped at 0, so n = 1000000 with offset
// 144000 gives 1 + ceil(520000 / 336000) = 3. Without redundancy it is ceil(n / 480000), which is
// also 3 here.
int64_t SpeakerSegmenterModel::chunkCount(int64_t sampleCount) const {
    const double n = static_cast<double>(sampleCount);
    if (useFullRedundancy_) {
        const double k = std::ceil((n - static_cast<double>(chunkSamples)) /
                                   static_cast<double>(chunkSamples - strideOffset()));
        return static_cast<int64_t>(std::max(k, 0.0)) + 1;
    }
    return static_cast<int64_t>(std::ceil(n / static_cast<double>(chunkSamples)));
}

void SpeakerSegmenterModel::predict(std::span<const float> audio, ventrix::BlockingQueue<SpeakerSegmenterOutput> &outputs,
                                    int64_t windowPadding, std::stop_token stop) const {
    // The stream ends exactly once, whatever way this returns.
    struct CloseOnExit {
        ventrix::BlockingQueue<SpeakerSegmenterOutput> &queue;
        ~CloseOnExit() { queue.close(); }
    } closeOnExit{outputs};

    const auto loaded = model_.get();
    if (!loaded) throw VoxtrelError(VoxtrelError::Kind::modelUnavailable, "Speaker segmenter model is unavailable");
    const auto started = Clock::now();
    // Without full redundancy the chunks sit back to back; with it, each chunk starts strideOffset
    // samples before the previous one ended.
    const int64_t strideOffset = useFullRedundancy_ ? strideOffsetOf(loaded->geometry) : 0;

    struct Chunk {
        int64_t start;
        int64_t end;
    };
    std::vector<Chunk> chunks;
    // The trailing windowPadding samples are never segmented; if nothing is left, no chunks are
    // made and the queue simply closes.
    const int64_t n = static_cast<int64_t>(audio.size()) - std::max<int64_t>(windowPadding, 0);
    // Position 0 gives [0, 480000); after that, start = previous end - offset, with end capped at
    // n. With n = 1000000 and offset 144000 this gives [0, 480000), [336000, 816000) and [672000,
    // 1000000), and only the last chunk can be short.
    for (int64_t position = 0; n >= 1;) {
        const int64_t start = std::max<int64_t>(position - strideOffset, 0);
        const int64_t end = std::min(n, start + chunkSamples);
        chunks.push_back({start, end});
        position = end;
        if (end >= n) break;
    }
    ventrix::Logging::debug("[SpeakerSegmenter] split " + std::to_string(std::max<int64_t>(n, 0)) + " into " +
                            std::to_string(chunks.size()) + " chunks with stride offset " +
                            std::to_string(strideOffset));

    const float secondsPerWindowValue =
        static_cast<float>(loaded->geometry.windowSamples) / static_cast<float>(sampleRate);
    const float frameRateValue = static_cast<float>(loaded->geometry.framesPerWindow) / secondsPerWindowValue;
    // chunkStride is the advance between chunks in whole seconds: 21 in the example above, or 30
    // without redundancy. The embedder multiplies it by chunkIndex to place windows.
    const auto chunkStride = static_cast<int64_t>(static_cast<float>(chunkSamples - strideOffset) / 16000.0f);
    const int64_t workers = std::max<int64_t>(concurrentWorkers_, 1);

    ventrix::ConcurrentJobs::run(
        chunks.size(), static_cast<size_t>(workers),
        [&](size_t index, std::stop_token jobStop) {
            // The cancellation check sits outside the try, so a cancelled job pushes no
            // placeholder output.
            ventrix::throwIfCancelled(jobStop);
            // Worker numbers are the index modulo workers and only label log lines.
            const auto worker = static_cast<int64_t>(index) % workers;
            const Chunk chunk = chunks[index];
            const int64_t count = chunk.end - chunk.start;
            const float waveformLength = static_cast<float>(count) / 16000.0f;
            ventrix::Logging::debug("[SpeakerSegmenter][" + std::to_string(worker) + "] inferring chunk " +
                                    std::to_string(index) + " count: " + std::to_string(count));
            try {
                // Every chunk is fed as a full 480000-sample input: the real samples are copied
                // and the tail is zero-filled, while waveformLength keeps the real duration so the
                // embedder can drop windows that fall over the padding.
                ml::MLMultiArray input({chunkSamples}, ml::MLMultiArrayDataType::float32);
                float *samples = input.data<float>();
                std::memcpy(samples, audio.data() + chunk.start, static_cast<size_t>(count) * sizeof(float));
                std::memset(samples + count, 0, static_cast<size_t>(chunkSamples - count) * sizeof(float));
                const auto inferenceStart = Clock::now();
                auto result = loaded->model.prediction(ml::MLDictionaryFeatureProvider({{"waveform", input}}));
                ventrix::Logging::debug("[SpeakerSegmenter][" + std::to_string(worker) + "] inference for chunk " +
                                        std::to_string(index) + " took " +
                                        std::to_string(millisecondsSince(inferenceStart) / 1000.0));
                // The input array travels with the output as its audio, and the chunk index
                // identifies which chunk the result belongs to.
                outputs.push(SpeakerSegmenterOutput(std::move(result), static_cast<int64_t>(index), input, chunkStride,
                                                    waveformLength, frameRateValue, 16000.0f));
            } catch (const std::exception &error) {
                // A failed inference still pushes a failed output for its chunk instead of
                // throwing, so the run goes on with the other chunks.
                ventrix::Logging::debug("[SpeakerSegmenter][" + std::to_string(worker) + "] inference for chunk " +
                                        std::to_string(index) + " encountered an error: " + error.what());
                outputs.push(SpeakerSegmenterOutput::failed(static_cast<int64_t>(index), chunkStride, waveformLength,
                                                            frameRateValue, 16000.0f));
            }
        },
        stop);
    ventrix::Logging::debug(
        fmt::format("[Voxtrel] Total segmenter model inference time: {:.2f} ms", millisecondsSince(started)));
}

} // namespace voxtrel
