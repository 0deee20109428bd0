#include "QuillonDesk/App/QuitSequence.h"

#include "QuillonDesk/App/AppModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace quillon {
namespace {

/// How soon a deferred quit looks again whether the loops it waits for have ended.
constexpr std::chrono::milliseconds nestedLoopRetry{20};

/// What a quit that would lose something asks: a box with Go Back and a button that quits.
struct Question {
    QString name;
    QString text;
    QString consequence;
    QString quitLabel;
    QString quitName;
};

/// Asks `asked` over the main window; true when the user chose its quit button.
bool quitsDespite(QWidget &window, const Question &asked) {
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Quillon"), asked.text, QMessageBox::NoButton, &window);
    question.setObjectName(asked.name);
    // The reason comes from the system: shown as written.
    question.setTextFormat(Qt::PlainText);
    question.setInformativeText(asked.consequence);
    QPushButton *goBack = question.addButton(QStringLiteral("Go Back"), QMessageBox::RejectRole);
    goBack->setObjectName(QStringLiteral("goBack"));
    QPushButton *quit = question.addButton(asked.quitLabel, QMessageBox::DestructiveRole);
    quit->setObjectName(asked.quitName);
    // Return and Escape keep what would be lost.
    question.setDefaultButton(goBack);
    question.setEscapeButton(goBack);
    question.exec();
    return question.clickedButton() == quit;
}

} // namespace

QuitSequence::QuitSequence(AppModel &model, QWidget &window) : model_(model), window_(window) {
    window_.installEventFilter(this);
}

void QuitSequence::request() {
    // A second signal while the roads stop, while the user answers the question, or once the
    // application ends, adds nothing.
    if (finishing_ || finished_ || deferWhileNested())
        return;
    QCoreApplication::quit();
}

bool QuitSequence::deferWhileNested() {
    // The application's own loop is the first; any further one belongs to a dialog or a menu.
    if (QThread::currentThread()->loopLevel() <= 1)
        return false;
    while (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            break;
    }
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    // The closed loops end once the code that runs in them now (this among it) has returned.
    if (!deferred_) {
        deferred_ = true;
        QTimer::singleShot(nestedLoopRetry, this, [this] {
            deferred_ = false;
            request();
        });
    }
    return true;
}

bool QuitSequence::eventFilter(QObject *watched, QEvent *event) {
    if (watched != &window_ || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    if (finished_)
        return QObject::eventFilter(watched, event);
    if (finishing_ || deferWhileNested() || !finish()) {
        // The quit under way decides; or it waits for a dialog's loop to end; or the user went
        // back, and the window stays.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool QuitSequence::finish() {
    finishing_ = true;
    // The window goes at once (the window system is told before the wait below).
    window_.hide();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    model_.shutdown();
    bool quits = true;
    const std::optional<QString> failure = model_.unsavedChangesFailure();
    const std::optional<AppModel::UnsavedRecordings> recordings = model_.unsavedRecordings();
    if (failure || recordings) {
        window_.show();
        quits = (!failure || quitsWithoutSaving(*failure)) && (!recordings || quitsLeavingRecordings(*recordings));
        if (quits)
            window_.hide();
        else
            model_.resumeAfterRefusedQuit();
    }
    finishing_ = false;
    finished_ = quits;
    return quits;
}

bool QuitSequence::quitsWithoutSaving(const QString &reason) {
    return quitsDespite(window_,
                        {QStringLiteral("unsavedChangesQuestion"),
                         QStringLiteral("The transcripts could not be saved: %1").arg(reason),
                         QStringLiteral("The changes made since the transcripts were last saved are lost if you quit "
                                        "now. To keep them, go back, remove the cause, then quit again."),
                         QStringLiteral("Quit Without Saving"), QStringLiteral("quitWithoutSaving")});
}

bool QuitSequence::quitsLeavingRecordings(const AppModel::UnsavedRecordings &recordings) {
    const QString where = QDir::toNativeSeparators(recordings.paths.join(QStringLiteral(", ")));
    return quitsDespite(
        window_,
        {QStringLiteral("unsavedRecordingQuestion"),
         QStringLiteral("The live recording could not be saved in Quillon's data folder: %1").arg(recordings.reason),
         QStringLiteral("It is kept at %1, outside the data folder, where the system may delete it. If you quit now, "
                        "Quillon moves it into the data folder when it next starts with room there. To keep it safe "
                        "now, go back, make room, then quit again.")
             .arg(where),
         QStringLiteral("Quit Anyway"), QStringLiteral("quitLeavingRecording")});
}

} // namespace quillon
