#pragma once

#include "QuillonDesk/Views/WelcomeView.h"

#include <QString>

namespace quillon {

/// The question asked before the speaker model is downloaded: the same in the welcome view, the
/// General tab and the model library.
struct SpeakerModelDownload {
    static QString title() { return QStringLiteral("Download Voxtrel model?"); }
    static QString message() { return WelcomeView::speakerDownloadConfirmationMessage(); }
    /// The approximate size every speaker-model text names.
    static QString size() { return QStringLiteral("12 MB"); }
};

} // namespace quillon
