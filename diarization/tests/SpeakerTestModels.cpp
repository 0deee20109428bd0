/*
 * Builds test audio and four small models with known behaviour. Each speaker is a 250 Hz sine at
 * 16 kHz with its own amplitude, and the segmenter labels frames by their mean absolute level. The
 * preprocessor pools a chunk into frame levels, the embedder turns a speaker's masked mean level
 * into a Gaussian bump, and the PLDA projector is a seeded random linear map with a variance table
 * in its metadata. Each model is written with ModelArchiveBuilder into a name/version/variant
 * folder.
 */
#include "diarization/tests/SpeakerTestModels.h"

#include "diarization/Models/PyannoteModelFiles.h"
#include "diarization/tests/SyntheticSpeakers.h"
#include "testing/models/ModelArchiveBuilder.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <random>

namespace voxtrel::testing {

namespace fs = std::filesystem;
using testsupport::ModelArchiveBuilder;

float speakerAmplitude(int speaker) {
    // Speakers 0, 1 and 2 get 0.2, 0.45 and 0.7, and both first speakers get 0.85. Their levels
    // 2a/pi are about 0.127, 0.286, 0.446 and 0.541. Neighbouring levels differ by at least 0.095,
    // more than the 0.06 match band, so a frame matches at most one of them.
    return speaker == bothFirstSpeakers ? 0.85f : 0.2f + 0.25f * static_cast<float>(speaker);
}

std::vector<float> speakerTone(int speaker, double seconds) {
    // Truncates: 62.5 s gives 1,000,000 samples.
    const auto count = static_cast<size_t>(seconds * 16000.0);
    std::vector<float> samples(count, 0.0f);
    // Returns before speakerAmplitude, which is not meant for silence.
    if (speaker == silence) return samples;
    const float amplitude = speakerAmplitude(speaker);
    for (size_t i = 0; i < count; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 250.0 * static_cast<double>(i) / 16000.0));
    return samples;
}

std::vector<float> speakerTurns(const std::vector<std::pair<int, double>> &turns) {
    std::vector<float> audio;
    for (const auto &[speaker, seconds] : turns) {
        const auto part = speakerTone(speaker, seconds);
        audio.insert(audio.end(), part.begin(), part.end());
    }
    return audio;
}

void writeSpeakerModels(const fs::path &modelFolder, const SpeakerModelSpec &spec) {
    const fs::path segmenterFolder = modelFolder / PyannoteModelFiles::segmenterName /
                                     PyannoteModelFiles::segmenterVersion / PyannoteModelFiles::variant;
    const fs::path embedderFolder = modelFolder / PyannoteModelFiles::embedderName /
                                    PyannoteModelFiles::embedderVersion / PyannoteModelFiles::variant;
    const fs::path pldaFolder =
        modelFolder / PyannoteModelFiles::pldaName / PyannoteModelFiles::pldaVersion / PyannoteModelFiles::variant;

    const int64_t chunk = 480000;
    // Default step is (480000 - 160000) / 20 = 16000 samples, 1 s. With one window, the step falls
    // back to the whole chunk.
    const int64_t step = spec.windows > 1 ? (chunk - spec.windowSamples) / (spec.windows - 1) : chunk;
    // Mean absolute value of a tone of amplitude a is 2a/pi; a frame belongs to the speaker whose
    // level it is near.
    // The level of the two first speakers speaking at once marks both of them.
    std::vector<float> levels, pair;
    for (int s = 0; s < spec.localSpeakers; ++s) {
        levels.push_back(2.0f * speakerAmplitude(s) / static_cast<float>(M_PI));
        // Only speakers 0 and 1 take part in the combined level.
        pair.push_back(s < 2 ? 1.0f : 0.0f);
    }
    const float bothLevel = 2.0f * speakerAmplitude(bothFirstSpeakers) / static_cast<float>(M_PI);
    // Frames within 0.06 of a speaker's level mark that speaker, and the combined level marks
    // speakers 0 and 1. Clamping keeps each mark at 1. A frame counts as overlapped when more than
    // one speaker is marked (sum above 1.5), and activity sums marks over frames. Doubled braces
    // are fmt escapes.
    ModelArchiveBuilder segmenter(fmt::format(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            x = inputs["waveform"]
            windows = x.unfold(0, {0}, {1})
            level = torch.adaptive_avg_pool1d(windows.abs().unsqueeze(1), [{2}]).squeeze(1)
            single = (torch.abs(level.unsqueeze(2) - self.levels) < 0.06).float()
            both = (torch.abs(level - self.both) < 0.06).float().unsqueeze(2) * self.pair
            ids = torch.clamp(single + both, max=1.0)
            return {{"sliding_window_waveform": windows.unsqueeze(1), "speaker_activity": ids.sum(1),
                    "speaker_ids": ids, "overlapped_speaker_activity": (ids.sum(2) > 1.5).float()}}
        )",
                                              spec.windowSamples, step, spec.framesPerWindow));
    // Level buffers are shaped 1x1xS so they broadcast across windows and frames.
    segmenter.buffer("levels", {1, 1, spec.localSpeakers}, levels)
        .buffer("pair", {1, 1, spec.localSpeakers}, pair)
        .buffer("both", {1}, {bothLevel})
        .input("waveform", "float32", {chunk})
        .output("sliding_window_waveform", "float32", {spec.windows, 1, spec.windowSamples})
        .output("speaker_activity", "float32", {spec.windows, spec.localSpeakers})
        .output("speaker_ids", "float32", {spec.windows, spec.framesPerWindow, spec.localSpeakers});
    // Leaving the overlap output out makes the segmenter's load fail.
    if (spec.segmenterOverlapOutput)
        segmenter.output("overlapped_speaker_activity", "float32", {spec.windows, spec.framesPerWindow});
    if (spec.segmenterAsPackage)
        segmenter.writePackage(segmenterFolder, PyannoteModelFiles::segmenterModel);
    else
        segmenter.writeCompiledModel(segmenterFolder, PyannoteModelFiles::segmenterModel);

    // Default: 30 s times 589 frames per 10 s window gives 1767 frames per chunk.
    const auto framesPerChunk = static_cast<int64_t>(30.0f * static_cast<float>(spec.framesPerWindow) /
                                                     (static_cast<float>(spec.windowSamples) / 16000.0f));
    ModelArchiveBuilder(fmt::format(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            x = inputs["waveforms"]
            return {{"preprocessor_output_1": torch.adaptive_avg_pool1d(x.abs().unsqueeze(0), [{0}]).squeeze(0)}}
        )",
                                    framesPerChunk))
        .input("waveforms", "float32", {1, chunk})
        .output("preprocessor_output_1", "float32", {1, framesPerChunk})
        .writeCompiledModel(embedderFolder, PyannoteModelFiles::preEmbedderModel);

    std::vector<float> centers;
    for (int64_t d = 0; d < spec.embeddingSize; ++d)
        centers.push_back(0.6f * static_cast<float>(d) / static_cast<float>(spec.embeddingSize - 1));
    ModelArchiveBuilder embedder(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            masks = inputs["speaker_masks"]
            features = inputs["preprocessor_output_1"]
            level = (masks * features.unsqueeze(1)).sum(2) / masks.sum(2).clamp(min=0.001)
            return {"speaker_embeddings": torch.exp(-((level.unsqueeze(2) - self.centers) ** 2) / 0.0018)}
        )");
    embedder.buffer("centers", {1, 1, spec.embeddingSize}, centers)
        .input("speaker_masks", "float16", {1, spec.maskRows, framesPerChunk})
        .input("preprocessor_output_1", "float32", {1, framesPerChunk});
    // Leaving this output out makes the embedder's load fail.
    if (spec.embedderOutput) embedder.output("speaker_embeddings", "float32", {1, spec.maskRows, spec.embeddingSize});
    embedder.writeCompiledModel(embedderFolder, PyannoteModelFiles::embedderModel);

    // Without PLDA no projector folder is written.
    if (!spec.withPlda) return;
    // A fixed seed gives the same projection on every run.
    std::mt19937 random(17);
    std::normal_distribution<float> normal(0.0f, 4.0f);
    std::vector<float> projection(static_cast<size_t>(spec.embeddingSize * 128));
    for (auto &value : projection) value = normal(random);
    ModelArchiveBuilder plda(R"(
        def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
            return {"plda_embeddings": torch.matmul(inputs["embeddings"], self.projection)}
        )");
    plda.buffer("projection", {spec.embeddingSize, 128}, projection)
        .input("embeddings", "float32", {1, spec.maskRows, spec.embeddingSize})
        .output("plda_embeddings", "float32", {1, spec.maskRows, 128});
    // Without the vbx_phi table the embedder's load fails.
    if (spec.pldaVarianceTable) plda.metadata("vbx_phi", nlohmann::json(plda128Phi()).dump());
    plda.writeCompiledModel(pldaFolder, PyannoteModelFiles::pldaModel);
}

} // namespace voxtrel::testing
