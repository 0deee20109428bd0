/*
 * Produces one chunk's speaker embeddings from the segmenter's outputs. embed checks those outputs
 * against each other and builds one frame-mask row for each window and local speaker whose
 * activity passes the threshold. It runs the pre-embedder once on the chunk's whole audio, then
 * the embedder on those features and the masks, optionally projects every row through the PLDA
 * model, and emits one record per kept window and active speaker. loadModel must first run without
 * prewarm; embed takes its own shared_ptr to each model at the start.
 */
#include "diarization/Models/SpeakerEmbedderModel.h"

#include "VentrixCore/Core/Logging.h"
#include "diarization/VoxtrelError.h"
#include "platform/ml/Float16.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace voxtrel {

namespace {

namespace ml = platform::ml;
using Clock = std::chrono::steady_clock;

// Every malformed-input or malformed-output path funnels through here, so callers see the single
// error kind invalidModelOutput.
[[noreturn]] void invalidOutput(const std::string &message) {
    throw VoxtrelError(VoxtrelError::Kind::invalidModelOutput, message);
}

/// Read access to a multi-array as float32 through its strides; other element types are converted
/// once into a packed copy.
class FloatArray {
public:
    // Float32 arrays are read in place through their own strides. Any other type is copied element
    // by element via value(i) into owned_, whose strides are then computed row-major: the last is
    // 1 and each earlier one is the product of the later dimensions, so shape [21, 500, 3] gives
    // [1500, 3, 1].
    explicit FloatArray(const ml::MLMultiArray &array) : shape_(array.shape()) {
        if (array.dataType() == ml::MLMultiArrayDataType::float32) {
            data_ = array.data<float>();
            strides_ = array.strides();
            keep_ = array;
        } else {
            owned_.resize(static_cast<size_t>(array.count()));
            for (int64_t i = 0; i < array.count(); ++i) owned_[static_cast<size_t>(i)] = static_cast<float>(array.value(i));
            data_ = owned_.data();
            strides_.assign(shape_.size(), 1);
            for (size_t k = shape_.size(); k-- > 1;) strides_[k - 1] = strides_[k] * shape_[k];
        }
    }
    const std::vector<int64_t> &shape() const { return shape_; }
    // There are no bounds checks, so callers must keep each index below the matching shape entry;
    // the two-index form reads only the first two strides.
    float operator()(int64_t a, int64_t b) const { return data_[a * strides_[0] + b * strides_[1]]; }
    float operator()(int64_t a, int64_t b, int64_t c) const {
        return data_[a * strides_[0] + b * strides_[1] + c * strides_[2]];
    }

private:
    std::vector<int64_t> shape_;
    std::vector<int64_t> strides_;
    const float *data_ = nullptr;
    std::vector<float> owned_;
    // Holds the float32 source array for as long as data_ points into its storage; it stays empty
    // when the data was copied.
    std::optional<ml::MLMultiArray> keep_;
};

/// Rows of a [1, R, K] array.
std::vector<std::vector<float>> rowsOf(const std::optional<ml::MLMultiArray> &array) {
    std::vector<std::vector<float>> rows;
    if (!array) {
        ventrix::Logging::error("[SpeakerEmbedder] No embeddings to convert to float arrays");
        return rows;
    }
    // Anything not of rank 3, or with an empty first dimension, yields no rows. Only batch entry 0
    // is read, so a [1, R, K] array gives R rows of K floats.
    if (array->shape().size() != 3 || array->shape()[0] < 1) return rows;
    const FloatArray values(*array);
    const int64_t count = array->shape()[1], width = array->shape()[2];
    rows.resize(static_cast<size_t>(count));
    for (int64_t r = 0; r < count; ++r) {
        auto &row = rows[static_cast<size_t>(r)];
        row.resize(static_cast<size_t>(width));
        for (int64_t k = 0; k < width; ++k) row[static_cast<size_t>(k)] = values(0, r, k);
    }
    return rows;
}

// A missing feature and one of the wrong rank both come back as nullopt, leaving the caller to
// report the failure.
std::optional<ml::MLMultiArray> arrayOfRank(const ml::MLFeatureProvider &provider, const char *name, size_t rank) {
    auto value = provider.featureValue(name);
    if (!value || value->shape().size() != rank) return std::nullopt;
    return value;
}

/// A view of `array` with a new shape over the same elements; the element counts must agree.
ml::MLMultiArray reshaped(const ml::MLMultiArray &array, std::vector<int64_t> shape) {
    // No data is copied: the result reuses the data pointer and storage owner with fresh row-major
    // strides. It therefore needs a contiguous array whose element count equals the product of the
    // new shape, e.g. 480000 samples viewed as [1, 480000].
    int64_t count = 1;
    for (int64_t d : shape) count *= d;
    if (count != array.count() || !array.isContiguous())
        invalidOutput("Cannot reshape " + shapeText(array.shape()) + " to " + shapeText(shape));
    std::vector<int64_t> strides(shape.size(), 1);
    for (size_t k = shape.size(); k-- > 1;) strides[k - 1] = strides[k] * shape[k];
    return ml::MLMultiArray(array.dataPointer(), std::move(shape), array.dataType(), std::move(strides),
                            array.storageOwner());
}

} // namespace

SpeakerEmbedderModel::SpeakerEmbedderModel(std::filesystem::path modelURL, ml::MLComputeUnits computeUnits,
                                           SpeakerPreEmbedderModel preprocessorModel,
                                           std::optional<PLDAEmbedderModel> pldaModel)
    : modelURL_(std::move(modelURL)), computeUnits_(computeUnits), preprocessorModel_(std::move(preprocessorModel)),
      pldaModel_(std::move(pldaModel)) {}

void SpeakerEmbedderModel::loadModel(bool prewarm) {
    if (pldaModel_) pldaModel_->loadModel(prewarm);
    preprocessorModel_.loadModel(prewarm);
    ml::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits_;
    auto model = std::make_shared<const ml::MLModel>(modelURL_, configuration);
    const auto &description = model->modelDescription();
    const auto *masks = description.input("speaker_masks");
    const auto *embeddings = description.output("speaker_embeddings");
    // The embedder must take masks of shape [1, rows, frames] and return one embedding per mask
    // row as [1, rows, size], with size at least 1; embed relies on exactly these shapes.
    if (!masks || masks->shape.size() != 3 || !description.input("preprocessor_output_1") || !embeddings ||
        embeddings->shape.size() != 3 || embeddings->shape[1] != masks->shape[1] || embeddings->shape[2] < 1)
        invalidOutput("The speaker embedder model cannot be used: it needs \"speaker_masks\" [1, rows, frames] and "
                      "\"preprocessor_output_1\" inputs and a \"speaker_embeddings\" [1, rows, size] output.");
    // Prewarming only proves that the model loads and validates. The embedder is dropped, model_
    // is left as it was, and isPrewarmed reports true only while nothing is loaded.
    if (prewarm) {
        prewarmed_.set(true);
        return;
    }
    model_.set(std::move(model));
    prewarmed_.set(false);
}

void SpeakerEmbedderModel::unloadModel() {
    if (pldaModel_) pldaModel_->unloadModel();
    preprocessorModel_.unloadModel();
    model_.set(nullptr);
    prewarmed_.set(false);
}

// Logs an error as well as returning 0 when the model or its mask input is missing.
int64_t SpeakerEmbedderModel::speakerMaskCount() const {
    const auto model = model_.get();
    const auto *masks = model ? model->modelDescription().input("speaker_masks") : nullptr;
    if (!masks || masks->shape.size() < 2) {
        ventrix::Logging::error("Failed to get speaker_masks shape for EmbedderModel");
        return 0;
    }
    return masks->shape[1];
}

int64_t SpeakerEmbedderModel::maskFrameCount() const {
    const auto model = model_.get();
    const auto *masks = model ? model->modelDescription().input("speaker_masks") : nullptr;
    return masks && masks->shape.size() == 3 ? masks->shape[2] : 0;
}

std::vector<SpeakerEmbedding> SpeakerEmbedderModel::embed(const SpeakerSegmenterOutput &output) const {
    ventrix::Logging::debug("[SpeakerEmbedder] segmenterOutput: " + output.debugDescription());
    const auto embedder = model_.get();
    const auto preEmbedder = preprocessorModel_.model();
    if (!embedder || !preEmbedder)
        throw VoxtrelError(VoxtrelError::Kind::modelUnavailable, "Speaker embedder model is unavailable");

    // TimingLine's destructor logs the elapsed time on every exit from embed, including the throws
    // below.
    const auto started = Clock::now();
    struct TimingLine {
        int64_t chunk;
        Clock::time_point start;
        ~TimingLine() {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            ventrix::Logging::debug(
                fmt::format("[Voxtrel] Embedder model inference for chunk {} time: {:.2f} ms", chunk, ms));
        }
    } timingLine{output.chunkIndex, started};

    const auto windows = arrayOfRank(output, "sliding_window_waveform", 3);
    const auto activityArray = arrayOfRank(output, "speaker_activity", 2);
    const auto idsArray = arrayOfRank(output, "speaker_ids", 3);
    const auto overlapArray = arrayOfRank(output, "overlapped_speaker_activity", 2);
    if (!windows || !activityArray || !idsArray || !overlapArray)
        invalidOutput("Missing required segmenter model output");

    // The pre-embedder runs once on the whole chunk, so its input length must exceed one window's
    // samples; with 160000-sample windows, any expected length of 160000 or less is rejected.
    const int64_t windowSamples = windows->shape()[2];
    const int64_t expected = preprocessorModel_.expectedWaveformLength();
    if (!(windowSamples < expected))
        invalidOutput("SpeakerEmbedderModel requires a per-chunk preprocessor (expected waveform size " +
                      std::to_string(expected) + " must exceed sliding window size " + std::to_string(windowSamples) +
                      ")");

    const int64_t windowCount = output.windowsCount();
    const float secondsPerWindow = output.secondsPerWindow();
    // Window positions below are laid out over a fixed 30-second chunk, whatever amount of real
    // audio the chunk holds.
    constexpr float secondsPerChunk = 30.0f;
    ventrix::Logging::debug("Processing chunk " + std::to_string(output.chunkIndex * output.chunkStride));

    const FloatArray activity(*activityArray), ids(*idsArray), overlap(*overlapArray);
    const int64_t speakers = activity.shape()[1];
    const int64_t frames = ids.shape()[1];
    // The outputs must agree with each other before any of them is indexed.
    if (activity.shape()[0] < windowCount || ids.shape()[0] < windowCount || ids.shape()[2] != speakers ||
        overlap.shape()[0] < windowCount || overlap.shape()[1] != frames || !(secondsPerWindow > 0) ||
        secondsPerWindow >= secondsPerChunk)
        invalidOutput("Missing required segmenter model output");

    // Windows are spread evenly so the last one ends at 30 s: 21 windows of 10 s give step = (30 -
    // 10) / 20 = 1 s, and a single window gets step 0. framesPerChunk scales the per-window frames
    // to the chunk, so 500 frames per 10 s gives 1500.
    const float step = windowCount < 2 ? 0.0f
                                       : (secondsPerChunk - secondsPerWindow) / static_cast<float>(windowCount - 1);
    const auto framesPerChunk = static_cast<int64_t>(secondsPerChunk * static_cast<float>(frames) / secondsPerWindow);
    ventrix::Logging::debug("[SpeakerEmbedder] Processing single chunk " + std::to_string(output.chunkIndex) +
                            " with " + std::to_string(windowCount) + " windows, " + std::to_string(framesPerChunk) +
                            " frames per chunk");

    // Each (window, speaker) pair owns mask row w * speakers + s, so the embedder needs at least
    // windowCount * speakers rows; 21 windows of 3 speakers need 63.
    const int64_t maskRows = speakerMaskCount();
    const int64_t usedRows = windowCount * speakers;
    if (maskRows < usedRows)
        invalidOutput("The speaker embedder model has " + std::to_string(maskRows) + " mask rows but the chunk needs " +
                      std::to_string(usedRows));
    const auto *maskDescription = embedder->modelDescription().input("speaker_masks");
    ml::MLMultiArray masks({1, maskRows, framesPerChunk}, maskDescription->dataType);
    const float stepFrames = (static_cast<float>(frames) / secondsPerWindow) * step;
    const float frameSeconds = secondsPerWindow / static_cast<float>(frames);

    std::vector<std::vector<int64_t>> activeSpeakers(static_cast<size_t>(windowCount));
    // Writes into the mask as a packed row-major [1, rows, framesPerChunk] buffer, with direct
    // stores for float16 and float32 and setValue for any other type.
    auto writeMask = [&](int64_t row, int64_t column, float value) {
        const int64_t index = row * framesPerChunk + column;
        if (masks.dataType() == ml::MLMultiArrayDataType::float16)
            masks.data<ml::Float16>()[index] = ml::Float16::fromFloat(value);
        else if (masks.dataType() == ml::MLMultiArrayDataType::float32)
            masks.data<float>()[index] = value;
        else
            masks.setValue(index, value);
    };
    for (int64_t w = 0; w < windowCount; ++w) {
        for (int64_t s = 0; s < speakers; ++s)
            if (activity(w, s) * frameSeconds > 2.0f * frameSeconds) activeSpeakers[static_cast<size_t>(w)].push_back(s);
        if (activeSpeakers[static_cast<size_t>(w)].empty()) {
            ventrix::Logging::debug("[SpeakerEmbedder] No active speakers for chunk " +
                                    std::to_string(output.chunkIndex) + " in window " + std::to_string(w) +
                                    ", continue");
            continue;
        }
        // Window w's frames land at columns from floor(stepFrames * w) onward, so with stepFrames
        // 50 and 500 frames, window 3 covers columns 150 to 649. Each frame is weighted by its
        // speaker-id value times (1 - overlap), so a frame with overlap 1 gets weight 0. Columns
        // outside the chunk are dropped.
        const auto start = static_cast<int64_t>(stepFrames * static_cast<float>(w));
        for (int64_t s : activeSpeakers[static_cast<size_t>(w)])
            for (int64_t f = 0; f < frames; ++f) {
                const int64_t column = start + f;
                if (column < 0 || column >= framesPerChunk) continue;
                writeMask(w * speakers + s, column, ids(w, f, s) * (1.0f - overlap(w, f)));
            }
    }

    // The pre-embedder sees the chunk's audio flattened to [1, count] without a copy.
    const auto waveforms = reshaped(output.audioChunk, {1, output.audioChunk.count()});
    const auto preResult = preEmbedder->prediction(ml::MLDictionaryFeatureProvider({{"waveforms", waveforms}}));
    const auto features = preResult.featureValue("preprocessor_output_1");
    if (!features) invalidOutput("Missing required pre embedder model output");

    const auto embedded = embedder->prediction(
        ml::MLDictionaryFeatureProvider({{"speaker_masks", masks}, {"preprocessor_output_1", *features}}));
    const auto speakerEmbeddings = embedded.featureValue("speaker_embeddings");
    // The embedder must return at least one row per used mask row, because each record reads row w
    // * speakers + s.
    const auto rows = rowsOf(speakerEmbeddings);
    if (static_cast<int64_t>(rows.size()) < usedRows)
        invalidOutput("The speaker embedder model returned " + std::to_string(rows.size()) +
                      " embeddings but the chunk needs " + std::to_string(usedRows));

    std::vector<std::vector<float>> pldaRows;
    // The PLDA model projects the whole embeddings array in one call; any record past the rows it
    // returns keeps pldaEmbedding empty.
    if (pldaModel_ && speakerEmbeddings) {
        const auto plda = pldaModel_->model();
        if (!plda)
            throw VoxtrelError(VoxtrelError::Kind::modelUnavailable,
                               "PLDAEmbedderModel not loaded. Call loadModel() first.");
        pldaRows = rowsOf(
            plda->prediction(ml::MLDictionaryFeatureProvider({{"embeddings", *speakerEmbeddings}})).featureValue(
                "plda_embeddings"));
    }

    std::vector<SpeakerEmbedding> records;
    for (int64_t w = 0; w < windowCount; ++w) {
        // Window 0 is always kept, and later windows are dropped once they end a full step past
        // the chunk's real audio. With 10-second windows, a 1 s step and waveformLength 15 s,
        // window 6 ends at 16 >= 16 and is skipped, while window 5 (15 < 16) is kept.
        if (w > 0 && secondsPerWindow + step * static_cast<float>(w) >= output.waveformLength + step) continue;
        for (int64_t s : activeSpeakers[static_cast<size_t>(w)]) {
            const int64_t r = w * speakers + s;
            SpeakerEmbedding record;
            record.embedding = rows[static_cast<size_t>(r)];
            if (r < static_cast<int64_t>(pldaRows.size())) record.pldaEmbedding = pldaRows[static_cast<size_t>(r)];
            record.activeFrames.resize(static_cast<size_t>(frames));
            int64_t clean = 0;
            for (int64_t f = 0; f < frames; ++f) {
                const float value = ids(w, f, s);
                record.activeFrames[static_cast<size_t>(f)] = value;
                // A frame counts as clean only when this speaker's id value is nonzero and the
                // overlap value is exactly 0; 300 clean frames out of 500 give a ratio of 0.6.
                if (value != 0 && overlap(w, f) == 0) ++clean;
            }
            // Places the window on the run's grid as chunkIndex * chunkStride plus the window's
            // rounded offset, so chunk 2 with stride 21 and window 5 at a 1 s step gives 47.
            record.windowIndex = output.chunkIndex * output.chunkStride +
                                 static_cast<int64_t>(std::round(step * static_cast<float>(w)));
            record.speakerIndex = s;
            record.clusterId = -1;
            record.nonOverlappedFrameRatio = frames < 1 ? 0.0f : static_cast<float>(clean) / static_cast<float>(frames);
            records.push_back(std::move(record));
        }
    }
    ventrix::Logging::debug("[SpeakerEmbedder] Single chunk " + std::to_string(output.chunkIndex) + " created " +
                            std::to_string(records.size()) + " embeddings");
    ventrix::Logging::debug("[SpeakerEmbedder] Chunk " + std::to_string(output.chunkIndex) + " created " +
                            std::to_string(records.size()) + " embeddings");
    return records;
}

} // namespace voxtrel
