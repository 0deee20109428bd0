#pragma once

#include <QString>

namespace quillon {

/// One entry of the Whisper model catalogue as the model library shows it.
struct WhisperModelDescriptor {
    QString id;
    QString title;
    QString detail;
    QString approximateSize;
    bool isRecommended = false;

    bool operator==(const WhisperModelDescriptor &other) const = default;
};

} // namespace quillon
