#pragma once

#include <QString>

namespace quillon {

/// The question asked before the speaker model is downloaded, in the General tab and in the
/// model library alike.
struct SpeakerModelDownload {
    static QString title() { return QStringLiteral("Download Voxtrel model?"); }
    static QString message() {
        return QStringLiteral("Speaker detection requires an additional download of approximately 12 MB. The model is "
                              "stored locally on this computer and can be deleted later in Settings.");
    }
    /// The approximate size every speaker-model text names.
    static QString size() { return QStringLiteral("12 MB"); }
};

} // namespace quillon
