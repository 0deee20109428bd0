#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace quillon {

/// What a model library needs to tell a missing model from a failed download, and to find a model
/// folder that the user placed in the library by hand (a model converted elsewhere).
struct ModelAvailability {
    /// Whether a download failed because the model hub offers no such model to this computer (the
    /// repository or its files are missing or not public), rather than because of the network or
    /// the disk.
    static bool isNotOffered(const std::exception &error);

    /// `folder` when it holds the speech engine's three compiled models (MelSpectrogram,
    /// AudioEncoder, TextDecoder, compiled or package form) and "tokenizer.json".
    static std::optional<QString> whisperModelFolder(const QString &folder);

    /// `folder` when it holds the four speaker models in their stage folders
    /// (speaker_segmenter/…, speaker_embedder/…, speaker_clusterer/…).
    static std::optional<QString> speakerModelFolder(const QString &folder);
};

} // namespace quillon
