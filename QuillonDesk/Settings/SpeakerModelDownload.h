#pragma once

#include <QString>

class QMessageBox;
class QPushButton;
class QWidget;

namespace quillon {

/// The question asked before the speaker model is downloaded: the same in the welcome view, the
/// General tab and the model library.
struct SpeakerModelDownload {
    static QString title() { return QStringLiteral("Download Voxtrel model?"); }
    static QString message();
    /// The approximate size every speaker-model text names.
    static QString size() { return QStringLiteral("12 MB"); }

    /// The question as a window-modal message box with "Cancel" and "Download" (deleted when it
    /// closes; not yet shown). `download` receives the "Download" button.
    static QMessageBox *confirmation(QWidget *parent, QPushButton *&download);
};

} // namespace quillon
