#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Views/TranscriptFacts.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;

namespace quillon {

class AppModel;
class AudioMeter;
class IconTextLabel;

/// The band at the top of a transcript: the title as an editable field whose every change renames
/// the selected document, the facts line, and while the shown document is recorded a red "LIVE"
/// badge with the microphone's level.
class TranscriptHeader : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptHeader(AppModel &model, QWidget *parent = nullptr);

    /// Shows the document; `speakerCount` is its number of distinct speakers.
    void setDocument(std::shared_ptr<const TranscriptDocument> document, int speakerCount);
    /// Replaces the field's text with the shown document's title (the transcript view does when
    /// another document is shown); the document is not renamed by this.
    void setTitle(const QString &title);
    QString title() const;

    QLineEdit *titleField() const { return title_; }
    const TranscriptFacts &facts() const { return facts_; }
    /// The "LIVE" badge is shown.
    bool isLiveBadgeShown() const;
    AudioMeter *meter() const { return meter_; }

private:
    void refreshFacts(int speakerCount);
    void refreshLiveBadge();

    AppModel &model_;
    std::shared_ptr<const TranscriptDocument> document_;
    TranscriptFacts facts_;
    QLineEdit *title_;
    IconTextLabel *source_;
    IconTextLabel *duration_;
    QLabel *words_;
    IconTextLabel *speakers_;
    QLabel *language_;
    QLabel *engineSeparator_;
    IconTextLabel *engine_;
    QWidget *liveBadge_;
    AudioMeter *meter_;
};

} // namespace quillon
