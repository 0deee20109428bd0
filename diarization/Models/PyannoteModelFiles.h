#pragma once

namespace voxtrel {

/// Where the four speaker models lie below a model folder: <name>/<version>/<variant>/<model>.
/// This system ships one variant of every model, full float32; it is chosen here and nowhere else.
struct PyannoteModelFiles {
    static constexpr const char *variant = "W32A32";

    static constexpr const char *segmenterName = "speaker_segmenter";
    static constexpr const char *segmenterVersion = "pyannote-v3";
    static constexpr const char *embedderName = "speaker_embedder";
    static constexpr const char *embedderVersion = "pyannote-v3";
    static constexpr const char *pldaName = "speaker_clusterer";
    static constexpr const char *pldaVersion = "pyannote-v4";

    static constexpr const char *segmenterModel = "SpeakerSegmenter";
    static constexpr const char *preEmbedderModel = "SpeakerEmbedderPreprocessor";
    static constexpr const char *embedderModel = "SpeakerEmbedder";
    static constexpr const char *pldaModel = "PldaProjector";
};

} // namespace voxtrel
