/*
 * Builds the catalogue entries for the three speaker models from the names and defaults that
 * PyannoteModelFiles supplies.
 */
#include "diarization/Models/SpeakerModelCatalog.h"

#include "diarization/Models/PyannoteModelFiles.h"

namespace voxtrel {

using Files = PyannoteModelFiles;

// An omitted version or variant falls back to the PyannoteModelFiles default, while the compute
// units come from the caller.
ventrix::ModelInfo SpeakerModelCatalog::segmenter(std::optional<std::string> version,
                                                  std::optional<std::string> variant,
                                                  platform::ml::MLComputeUnits computeUnits) {
    return ventrix::ModelInfo(Files::segmenterName, version.value_or(Files::segmenterVersion),
                              variant.value_or(Files::variant), computeUnits);
}

ventrix::ModelInfo SpeakerModelCatalog::embedder(std::optional<std::string> version, std::optional<std::string> variant,
                                                 platform::ml::MLComputeUnits computeUnits) {
    return ventrix::ModelInfo(Files::embedderName, version.value_or(Files::embedderVersion),
                              variant.value_or(Files::variant), computeUnits);
}

// The PLDA entry is fixed: its default version and variant, and CPU-only compute units.
ventrix::ModelInfo SpeakerModelCatalog::plda() {
    return ventrix::ModelInfo(Files::pldaName, std::string(Files::pldaVersion), std::string(Files::variant),
                              platform::ml::MLComputeUnits::cpuOnly);
}

} // namespace voxtrel
