#include "EventLoopWaiting.h"
#include "QStringPrinting.h"
#include "QtTestApplication.h"
#include "UserGestures.h"

#include "QuillonDesk/App/DialogFileChooser.h"
#include "QuillonDesk/Views/TranscriptFileDocument.h"

#include "testing/TemporaryDirectory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace quillon;
using quillon::tests::answerNextModal;

namespace {

/// The dialog's own accept, as its button calls it.
void accept(QFileDialog &dialog) { static_cast<QDialog &>(dialog).accept(); }

QString folderOf(const QFileDialog &dialog) { return QDir::cleanPath(dialog.directory().absolutePath()); }

FileChooser::SaveRequest transcriptRequest(const QString &title) {
    TranscriptDocument document;
    document.title = title;
    return {QStringLiteral("Export Transcript"), QString(), QStringLiteral("Export"),
            TranscriptFileDocument::defaultExportFilename(document, ExportFormat::txt), QStringLiteral("txt")};
}

} // namespace

TEST(DialogFileChooser, SavesATitleWithQuotesUnderItsWholeName) {
    tests::testApplication();
    testsupport::TemporaryDirectory folder("quillon-chooser");
    const QString destinationFolder = QString::fromStdString(folder.path().string());
    DialogFileChooser chooser;
    // The dialog opens in the folder the user last chose a file in.
    answerNextModal<QFileDialog>([&](QFileDialog &dialog) {
        dialog.selectFile(QDir(destinationFolder).filePath(QStringLiteral("earlier.txt")));
        accept(dialog);
    });
    ASSERT_TRUE(chooser.chooseFileToSave(transcriptRequest(QStringLiteral("Earlier"))));

    answerNextModal<QFileDialog>([](QFileDialog &dialog) { accept(dialog); });
    const std::optional<QString> chosen = chooser.chooseFileToSave(transcriptRequest(QStringLiteral("Budget \"Q3\" review")));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, QDir(destinationFolder).filePath(QStringLiteral("Budget -Q3- review.txt")));
}

TEST(DialogFileChooser, DialogsStartInTheFolderLastUsedElseTheHomeFolder) {
    tests::testApplication();
    testsupport::TemporaryDirectory folder("quillon-chooser");
    const QString chosenFolder = QString::fromStdString(folder.path().string());
    const QString audio = QDir(chosenFolder).filePath(QStringLiteral("talk.wav"));
    QFile(audio).open(QIODevice::WriteOnly);
    ASSERT_NE(QDir::cleanPath(QDir::homePath()), QDir::cleanPath(QDir::currentPath()))
        << "the test tells the home folder from the working folder";

    DialogFileChooser chooser;
    QString startedIn;
    answerNextModal<QFileDialog>([&](QFileDialog &dialog) {
        startedIn = folderOf(dialog);
        dialog.reject();
    });
    EXPECT_FALSE(chooser.chooseFileToOpen({QStringLiteral("Import Audio or Video"), {}, QStringLiteral("Import"), {}}));
    EXPECT_EQ(startedIn, QDir::cleanPath(QDir::homePath())) << "never the process's working folder";

    answerNextModal<QFileDialog>([&](QFileDialog &dialog) {
        // Typed, as the file list of a folder the dialog has not shown yet is still loading.
        dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(audio);
        accept(dialog);
    });
    EXPECT_EQ(chooser.chooseFilesToOpen({QStringLiteral("Import Audio or Video"), {}, QStringLiteral("Import"), {}}),
              QStringList{audio});

    // Both kinds of dialog follow the last choice; a cancelled dialog changes nothing.
    for (int round = 0; round < 2; ++round) {
        answerNextModal<QFileDialog>([&](QFileDialog &dialog) {
            startedIn = folderOf(dialog);
            dialog.reject();
        });
        EXPECT_FALSE(chooser.chooseFileToSave(transcriptRequest(QStringLiteral("Talk"))));
        EXPECT_EQ(startedIn, chosenFolder);
    }
}
