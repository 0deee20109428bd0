#pragma once

#include "QuillonDesk/AI/LocalAIAvailability.h"
#include "QuillonDesk/Model/TranscriptionEngine.h"

#include <QList>
#include <QString>

namespace quillon {

class AppModel;

/// Everything the window's toolbar shows and allows, computed afresh from the model and its
/// services each time the toolbar is brought up to date.
struct ToolbarState {
    struct Engine {
        TranscriptionEngine engine;
        QString title; ///< as the system names it: "System Speech" for the stored "Apple Speech"
        QString symbol;
    };
    struct WhisperEntry {
        QString id;
        QString title; ///< the model's title, with " – not downloaded" when it is not ready
        QString symbol;
    };
    struct Language {
        QString identifier;
        QString title; ///< the English name
    };

    /// Preparing, transcribing or recording.
    bool isBusy = false;
    QList<Engine> engines;
    TranscriptionEngine engine = TranscriptionEngine::apple;

    bool isWhisperMenuShown = false;
    QString whisperTitle;
    QString whisperSymbol;
    QString whisperToolTip;
    QList<WhisperEntry> whisperEntries;

    /// The recognizer's locales, ordered by their own names, titled in English.
    QList<Language> languages;
    QString selectedLanguageCode;

    bool hasDocumentWithSegments = false;
    bool isSummarizeEnabled = false;
    bool isAIReady = false;
    bool isProofreadingEnabled = false;
    QString proofreadingToolTip;
    bool isExportEnabled = false;
    bool isOriginalAudioEnabled = false;
    bool isSpeechExportEnabled = false;

    /// `systemModel` is the system language model's availability at this moment.
    static ToolbarState of(const AppModel &model, LocalAIAvailability systemModel);
    /// The service has an installed folder for the id and it still exists on disk.
    static bool isWhisperModelReady(const AppModel &model, const QString &id);
    static QString engineTitle(TranscriptionEngine engine);
};

} // namespace quillon
