/*
 * Runs one diarization at a time over the configured segmenter, embedder and clusterer. diarize
 * replaces non-finite samples and splits the audio into seek clips. For each clip, job 0 runs the
 * segmenter, which feeds chunk outputs into a blocking queue; the other jobs pop them, embed them,
 * shift their window indices to the clip's place and add them to the clusterer. After the last
 * clip the clusterer labels every embedding and post-processing builds the result. Reporter maps
 * progress to 0–85 for the first phase and 85–100 for the second. runMutex_ serialises runs, and
 * stateMutex_ guards the timings and lengths that outside readers may query.
 */
#include "diarization/Run/PyannoteDiarizerActor.h"

#include "VentrixCore/Core/BlockingQueue.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/ConcurrentJobs.h"
#include "VentrixCore/Core/Logging.h"
#include "diarization/Results/PostProcessing.h"
#include "diarization/Run/SeekClips.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace voxtrel {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The steady clock's epoch is arbitrary, so this value only means something as a difference, as in
// pipelineStart against the value read at the end of clustering.
double monotonicSeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

/// The audio with every sample that is not a finite number made 0, copied into `repaired` only
/// when there is one: a single NaN would otherwise spread through every model output of its chunk.
std::span<const float> finiteSamples(std::span<const float> audio, std::vector<float> &repaired) {
    // Clean audio is returned as the same span with no copy; only audio with a bad sample pays for
    // a full copy.
    const auto first = std::find_if(audio.begin(), audio.end(), [](float v) { return !std::isfinite(v); });
    if (first == audio.end()) return audio;
    repaired.assign(audio.begin(), audio.end());
    int64_t count = 0;
    // The scan starts at the first bad sample because everything before it is already known to be
    // finite.
    for (auto i = static_cast<size_t>(first - audio.begin()); i < repaired.size(); ++i)
        if (!std::isfinite(repaired[i])) {
            repaired[i] = 0.0f;
            ++count;
        }
    ventrix::Logging::info("[PyannoteDiarizer] " + std::to_string(count) +
                           " samples that are not finite numbers are heard as silence");
    // The returned span views `repaired`, so the caller must keep that vector alive while the span
    // is in use; diarize declares it before the whole run for this reason.
    return repaired;
}

/// Per-clip counters shared by the clip's embedding workers and its segmentation producer.
struct EmbeddingBatchCounter {
    // Guards every field below, because the segmenter job and all the embedding jobs of a clip
    // write them concurrently.
    std::mutex mutex;
    // Counts every output handled, whether or not it failed, so it also drives the progress
    // fraction.
    int64_t count = 0;
    int64_t failures = 0;
    // Only the first exception is kept; a run where all outputs failed rethrows it at the end.
    std::exception_ptr firstFailure;
    // Summed over all workers, so with several workers it can exceed the clip's wall time.
    double embedderTime = 0;
    double segmenterTime = 0;
};

} // namespace

/// The caller's progress: phase one (segmenting and embedding) covers 0 to 85 units, phase two
/// (clustering and post-processing) 85 to 100. Counts only rise; every raise reaches the callback.
class PyannoteDiarizerActor::Reporter {
public:
    // Without a callback overall_ stays null and raiseLocked ignores every report; with one, the
    // caller first sees 0 of 100.
    explicit Reporter(const DiarizationProgressCallback &callback) : callback_(callback) {
        if (!callback_) return;
        overall_ = ventrix::Progress::create(100);
        callback_(*overall_);
    }

    /// Phase one reached `units` of its 100.
    void phaseOneUnits(int64_t units) {
        std::lock_guard lock(mutex_);
        // Drops reports that do not rise, since workers may finish out of order.
        if (units <= phaseOne_) return;
        phaseOne_ = units;
        // The value is truncated, for example 50 units become 50 / 100 × 85 = 42.5, reported as
        // 42.
        raiseLocked(static_cast<int64_t>(static_cast<double>(units) / 100.0 * 85.0));
    }

    void finishPhaseOne() {
        std::lock_guard lock(mutex_);
        // Embedding progress is capped at 99 units, so this normally makes the jump to 85 that
        // closes phase one.
        if (phaseOne_ > 99) return;
        phaseOne_ = 100;
        raiseLocked(85);
    }

    void phaseTwoUnits(int64_t units) {
        std::lock_guard lock(mutex_);
        // For example 50 gives 85 + 7.5, reported as 92; falling values are dropped in
        // raiseLocked.
        raiseLocked(85 + static_cast<int64_t>(static_cast<double>(units) / 100.0 * 15.0));
    }

private:
    // The callback runs under the lock so that callers see the counts in rising order.
    void raiseLocked(int64_t value) {
        // Does nothing when there is no callback or the value is not above the count already
        // reported.
        if (!overall_ || value <= overall_->completedUnitCount()) return;
        overall_->setCompletedUnitCount(value);
        callback_(*overall_);
    }

    DiarizationProgressCallback callback_;
    std::shared_ptr<ventrix::Progress> overall_;
    std::mutex mutex_;
    int64_t phaseOne_ = 0;
};

PyannoteDiarizerActor::PyannoteDiarizerActor(DiarizerConfig config) : config_(std::move(config)) {}

int64_t PyannoteDiarizerActor::audioLength() const {
    // Reads take stateMutex_ only, so they answer during a run with the values written so far.
    std::lock_guard lock(stateMutex_);
    return audioLength_;
}

PyannoteDiarizationTimings PyannoteDiarizerActor::timings() const {
    std::lock_guard lock(stateMutex_);
    return timings_;
}

double PyannoteDiarizerActor::modelLoadTime() const {
    std::lock_guard lock(stateMutex_);
    return modelLoadTime_;
}

void PyannoteDiarizerActor::loadModels() {
    // Takes runMutex_ so a load never overlaps a run; diarize calls loadModelsLocked because it
    // already holds this non-recursive mutex.
    std::lock_guard run(runMutex_);
    loadModelsLocked();
}

void PyannoteDiarizerActor::loadModelsLocked() {
    const bool segmenterLoaded = config_.segmenterModel->isLoaded();
    const bool embedderLoaded = config_.embedderModel->isLoaded();
    // With both models already loaded nothing is timed, and the run reports the load time that was
    // last measured.
    if (segmenterLoaded && embedderLoaded) {
        std::lock_guard lock(stateMutex_);
        timings_.modelLoading = modelLoadTime_;
        return;
    }
    const auto started = Clock::now();
    // Only the missing models are loaded, and the measured time covers both loads together.
    if (!segmenterLoaded) config_.segmenterModel->loadModel(false);
    if (!embedderLoaded) config_.embedderModel->loadModel(false);
    std::lock_guard lock(stateMutex_);
    modelLoadTime_ = millisecondsBetween(started, Clock::now());
    timings_.modelLoading = modelLoadTime_;
}

void PyannoteDiarizerActor::resetRun() {
    // Without this the clusterer would still hold the previous run's embeddings and would cluster
    // them again.
    config_.clusterer->removeAllEmbeddings();
    std::lock_guard lock(stateMutex_);
    timings_ = PyannoteDiarizationTimings();
}

DiarizationResult PyannoteDiarizerActor::diarize(std::span<const float> audio, const DiarizationOptions *options,
                                                 const DiarizationProgressCallback &progressCallback,
                                                 std::stop_token stop) {
    // Held for the whole run, including clustering, so concurrent calls run one after another.
    std::lock_guard run(runMutex_);
    // Any other options type casts to null and is then treated like having no options.
    const auto *pyannoteOptions = dynamic_cast<const PyannoteDiarizationOptions *>(options);
    // Declared here so the repaired copy outlives every use of `audio` below.
    std::vector<float> repaired;
    audio = finiteSamples(audio, repaired);
    Reporter reporter(progressCallback);
    segmentAndEmbed(audio, pyannoteOptions, reporter, stop);
    ventrix::throwIfCancelled(stop);
    DiarizationResult result = clusterAndPostProcess(pyannoteOptions, reporter, stop);
    // Segments are adjusted for minActiveOffset only when the options set one.
    if (pyannoteOptions && pyannoteOptions->minActiveOffset) result.updateSegments(*pyannoteOptions->minActiveOffset);
    return result;
}

void PyannoteDiarizerActor::segmentAndEmbed(std::span<const float> audio, const PyannoteDiarizationOptions *options,
                                            Reporter &reporter, std::stop_token stop) {
    // Must come first so timings and clusterer state start empty before pipelineStart is stamped.
    resetRun();
    {
        std::lock_guard lock(stateMutex_);
        timings_.pipelineStart = monotonicSeconds();
    }
    loadModelsLocked();
    const auto audioLength = static_cast<int64_t>(audio.size());
    // Throws for bad clip timestamps before any model work starts; an empty list leaves the loop
    // below with nothing to do.
    const auto clips = prepareSeekClips(audioLength, options);
    {
        std::lock_guard lock(stateMutex_);
        audioLength_ = audioLength;
        timings_.numberOfSegmenterWorkers = config_.segmenterModel->concurrentWorkers();
    }
    std::string clipText;
    // Builds text such as "(0, 160000), (320000, 480000)" for the debug log.
    for (const auto &[start, end] : clips)
        clipText += (clipText.empty() ? "" : ", ") + ("(" + std::to_string(start) + ", " + std::to_string(end) + ")");
    ventrix::Logging::debug("[PyannoteDiarizer] audioArray: " + std::to_string(audioLength) + ", seekClips: [" +
                            clipText + "]");

    double totalSeconds = 0;
    // Samples are read as 16 kHz, so clips of 160000 and 320000 samples sum to 30 seconds.
    for (const auto &[start, end] : clips) totalSeconds += static_cast<double>(end - start) / 16000.0;

    const auto &segmenter = *config_.segmenterModel;
    const auto &embedder = *config_.embedderModel;
    auto &clusterer = *config_.clusterer;
    // Seconds of clips already finished; progress of the current clip is added on top.
    double offset = 0;
    int64_t outputs = 0, failures = 0;
    std::exception_ptr firstFailure;

    for (const auto &[clipStart, clipEnd] : clips) {
        ventrix::throwIfCancelled(stop);
        const auto clip = audio.subspan(static_cast<size_t>(clipStart), static_cast<size_t>(clipEnd - clipStart));
        const double clipSeconds = static_cast<double>(clip.size()) / 16000.0;
        // At least 1, so the progress division below never divides by zero.
        const int64_t chunkCount = std::max<int64_t>(1, segmenter.chunkCount(static_cast<int64_t>(clip.size())));
        // Windows of a later clip belong where the clip lies in the audio, not at its start.
        const auto windowOffset = static_cast<int64_t>(std::llround(static_cast<double>(clipStart) / 16000.0));
        const auto configured = config_.concurrentEmbedderWorkers;
        // A non-negative configured count is used as given; otherwise one worker per 30 s of clip,
        // kept between 2 and 8: 120 s gives 4, 10 s gives 2, 600 s gives 8.
        const int64_t workers = configured && *configured >= 0
                                    ? *configured
                                    : std::clamp<int64_t>(static_cast<int64_t>(clipSeconds / 30.0), 2, 8);
        // Both are fresh per clip, so counts and queued outputs never mix between clips.
        EmbeddingBatchCounter counter;
        ventrix::BlockingQueue<SpeakerSegmenterOutput> queue;
        {
            std::lock_guard lock(stateMutex_);
            timings_.inputAudioSeconds += clipSeconds;
            timings_.numberOfEmbedderWorkers = workers;
        }

        // Each output is embedded on its own; a std::exception is logged and counted, so one bad
        // chunk does not stop the others.
        auto embedOne = [&](const SpeakerSegmenterOutput &output) {
            const auto started = Clock::now();
            std::exception_ptr failure;
            try {
                auto embeddings = embedder.embed(output);
                for (auto &e : embeddings) e.windowIndex += windowOffset;
                clusterer.addEmbeddings(std::move(embeddings));
            } catch (const std::exception &error) {
                ventrix::Logging::error(std::string("[PyannoteDiarizer] Error processing embeddings: ") + error.what());
                failure = std::current_exception();
            }
            const double elapsed = millisecondsBetween(started, Clock::now());
            int64_t finished = 0;
            {
                std::lock_guard lock(counter.mutex);
                // The count is taken under the lock so each worker reports a distinct number of
                // finished outputs.
                finished = ++counter.count;
                counter.embedderTime += elapsed;
                if (failure) {
                    ++counter.failures;
                    if (!counter.firstFailure) counter.firstFailure = failure;
                }
            }
            // For example 10 s done earlier, a 10 s clip with 3 of 6 chunks finished, and 20 s in
            // total give (10 + 5) / 20 = 0.75, reported as 75 units.
            double fraction = offset + clipSeconds * static_cast<double>(finished) / static_cast<double>(chunkCount);
            // Audio of one second or less keeps the seconds value undivided; the 0.99 cap leaves
            // the last unit to finishPhaseOne.
            if (totalSeconds > 1.0) fraction /= totalSeconds;
            reporter.phaseOneUnits(fraction <= 0 ? 0 : static_cast<int64_t>(std::min(fraction, 0.99) * 100.0));
        };

        // One job more than the workers: job 0 produces outputs and every other job consumes them.
        ventrix::ConcurrentJobs::run(
            static_cast<size_t>(1 + workers), static_cast<size_t>(1 + workers),
            [&](size_t job, std::stop_token jobStop) {
                if (job == 0) {
                    const auto started = Clock::now();
                    // Pushes the clip's chunk outputs into the queue the embedding jobs drain.
                    segmenter.predict(clip, queue, 0, jobStop);
                    std::lock_guard lock(counter.mutex);
                    counter.segmenterTime += millisecondsBetween(started, Clock::now());
                    return;
                }
                while (auto output = queue.pop(jobStop)) embedOne(*output);
            },
            stop);

        {
            std::lock_guard lock(stateMutex_);
            timings_.segmenterTime += counter.segmenterTime;
            timings_.embedderTime += counter.embedderTime;
            // Counts every handled output, failed ones included.
            timings_.numberOfChunks += counter.count;
        }
        outputs += counter.count;
        failures += counter.failures;
        if (!firstFailure) firstFailure = counter.firstFailure;
        offset += clipSeconds;
    }
    // Moves the report to 85 even if the last output's fraction was rounded down.
    reporter.finishPhaseOne();
    // A run in which no chunk could be embedded has failed; an empty result would hide that.
    if (outputs > 0 && failures == outputs && firstFailure) std::rethrow_exception(firstFailure);
}

DiarizationResult PyannoteDiarizerActor::clusterAndPostProcess(const PyannoteDiarizationOptions *options,
                                                               Reporter &reporter, std::stop_token stop) {
    // Two fixed steps, 85 and then 92, are reported before clustering because clustering reports
    // nothing itself.
    reporter.phaseTwoUnits(0);
    reporter.phaseTwoUnits(50);
    VBxClusteringParameters parameters;
    // Without the option the distance threshold is 0.6.
    parameters.distanceThreshold = options && options->clusterDistanceThreshold ? *options->clusterDistanceThreshold
                                                                                 : 0.6f;
    parameters.numberOfSpeakers = options ? options->numberOfSpeakers : std::nullopt;
    parameters.centroidSource = options ? options->centroidSource : SpeakerCentroidSource::finalAssignment;

    const auto started = Clock::now();
    // Gets the stop token, so a stop can end the run during clustering too.
    ClusteringResult clusters = config_.clusterer->cluster(parameters, stop);
    const double clusteringTime = millisecondsBetween(started, Clock::now());
    {
        std::lock_guard lock(stateMutex_);
        timings_.numberOfEmbeddings = static_cast<int64_t>(clusters.embeddings.size());
        timings_.clusteringTime = clusteringTime;
    }
    reporter.phaseTwoUnits(80);

    const auto &segmenter = *config_.segmenterModel;
    // The chunk count is taken over the whole audio length, not per clip, since window indices
    // were shifted to whole-audio positions.
    const WindowGeometry geometry{segmenter.secondsPerWindow(), segmenter.framesPerWindow(),
                                  segmenter.chunkCount(audioLength())};
    DiarizationResult result =
        postProcessEmbeddings(clusters.embeddings, std::move(clusters.centroidEmbeddings),
                              options ? options->useExclusiveReconciliation : true, geometry);
    // Copied under the lock so the log and the result see one consistent set of timings.
    PyannoteDiarizationTimings finished;
    {
        std::lock_guard lock(stateMutex_);
        timings_.numberOfSpeakers = result.speakerCount;
        timings_.fullPipeline = (monotonicSeconds() - timings_.pipelineStart) * 1000.0;
        finished = timings_;
    }
    ventrix::Logging::debug(finished.description());
    // The result holds its own const copy, so later runs do not change it.
    result.timings = std::make_shared<const PyannoteDiarizationTimings>(finished);
    reporter.phaseTwoUnits(100);
    return result;
}

} // namespace voxtrel
