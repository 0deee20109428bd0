#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace quillon {

/// One downloadable GGUF language model of the fixed catalogue.
struct LocalLanguageModelDescriptor {
    QString id;                   ///< stable identifier: the model's folder name and the stored selection
    QString title;                ///< display name
    QString detail;               ///< one-line description
    QString approximateSize;      ///< size shown to the user
    qint64 downloadSizeBytes = 0; ///< expected size of the model file: the denominator of the download progress
    QString repository;           ///< hub repository that llama-cli fetches the file from
    QString filename;             ///< the GGUF file in that repository
    QString quantization;
    QString licenseName;
    bool isRecommended = false; ///< marks the default entry

    bool operator==(const LocalLanguageModelDescriptor &) const = default;

    /// The two models, in display order; the first recommended one is the default.
    static const std::vector<LocalLanguageModelDescriptor> &catalog();
};

} // namespace quillon
