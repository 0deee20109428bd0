/*
 * Tells a model that the hub does not offer apart from other download failures, and checks whether
 * a folder holds a complete model set. isNotOffered looks at the exception's dynamic type: hub
 * client errors by code or HTTP status, engine errors by case, and any other exception counts as a
 * different failure. The folder checks build each expected model's path under the folder and
 * return the folder unchanged only when every one of those paths exists.
 */
#include "QuillonDesk/Services/ModelAvailability.h"

#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/ModelUtilities.h"
#include "VentrixCore/Hub/HubClientError.h"
#include "diarization/Models/PyannoteModelFiles.h"

#include <filesystem>

namespace quillon {
namespace {

namespace fs = std::filesystem;

bool present(const fs::path &path) {
    std::error_code error;
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    return fs::exists(path, error);
}

bool hasModel(const fs::path &folder, const char *name) {
    return present(ventrix::ModelUtilities::detectModelURL(folder, name));
}

} // namespace

bool ModelAvailability::isNotOffered(const std::exception &error) {
    using Code = ventrix::Hub::HubClientErrorCode;
    if (const auto *hub = dynamic_cast<const ventrix::Hub::HubClientError *>(&error)) {
        switch (hub->code()) {
        case Code::authorizationRequired: // the hub answers a repository it does not show with 401
        case Code::resourceNotFound:
        case Code::fileNotFound:
            return true;
        case Code::httpStatusCode:
            // Other statuses, such as 500 or 429, return false, so they are treated as a network
            // or server failure.
            return hub->statusCode() == 401 || hub->statusCode() == 403 || hub->statusCode() == 404 ||
                   hub->statusCode() == 410;
        default:
            return false;
        }
    }
    if (const auto *engine = dynamic_cast<const murmelo::WhisperError *>(&error))
        return engine->errorCase() == murmelo::WhisperError::Case::modelsUnavailable;
    return false;
}

std::optional<QString> ModelAvailability::whisperModelFolder(const QString &folder) {
    const fs::path root = folder.toStdString();
    for (const char *model : {"MelSpectrogram", "AudioEncoder", "TextDecoder"})
        if (!hasModel(root, model))
            return std::nullopt;
    if (!present(root / "tokenizer.json"))
        return std::nullopt;
    return folder;
}

std::optional<QString> ModelAvailability::speakerModelFolder(const QString &folder) {
    using Files = voxtrel::PyannoteModelFiles;
    const fs::path root = folder.toStdString();
    // The embedder folder holds two models, so four checks cover three folders.
    const fs::path segmenter = root / Files::segmenterName / Files::segmenterVersion / Files::variant;
    const fs::path embedder = root / Files::embedderName / Files::embedderVersion / Files::variant;
    const fs::path clusterer = root / Files::pldaName / Files::pldaVersion / Files::variant;
    if (!hasModel(segmenter, Files::segmenterModel) || !hasModel(embedder, Files::preEmbedderModel) ||
        !hasModel(embedder, Files::embedderModel) || !hasModel(clusterer, Files::pldaModel))
        return std::nullopt;
    return folder;
}

} // namespace quillon
