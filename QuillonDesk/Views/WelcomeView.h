#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QMessageBox;
class QPushButton;

namespace quillon {

class AppModel;
class BusyIndicator;

/// The detail column while no transcript is selected: the promise, the two ways to start (choose
/// a file, start live), three features and, while the speaker model is missing, a card that
/// offers its download after a confirmation and says why the last download failed.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(AppModel &model, QWidget *parent = nullptr);

    /// The text of the download confirmation, also used by the settings.
    static QString speakerDownloadConfirmationMessage();
    /// The speaker model has no folder on disk.
    static bool isSpeakerModelMissing(const AppModel &model);

    /// The confirmation while it is shown, else null.
    QMessageBox *confirmation() const { return confirmation_; }
    void showSpeakerDownloadConfirmation();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    AppModel &model_;
    QPushButton *chooseFile_;
    QPushButton *startLive_;
    QFrame *speakerCard_;
    QPushButton *download_;
    BusyIndicator *downloadSpinner_;
    QLabel *downloadError_;
    QMessageBox *confirmation_ = nullptr;
};

} // namespace quillon
