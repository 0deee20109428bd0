/*
 * Builds the band above a transcript: an editable title, a line of facts about the shown document,
 * and a pale red capsule holding a dot, the word LIVE and an audio meter. Every text change in the
 * title field goes straight to the model as a rename, while setTitle blocks the field's signals so
 * that showing a title never renames. setDocument stores the document, rebuilds the facts from it
 * and then decides whether the badge shows. The badge is checked again whenever the model's
 * recording state or live document changes, and meter levels reach the meter only while the badge
 * is visible to the header.
 */
#include "QuillonDesk/Views/TranscriptHeader.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/SpeechService.h"
#include "QuillonDesk/Views/AudioMeter.h"
#include "QuillonDesk/Views/FileDragRefusal.h"
#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace quillon {
namespace {

// One red is shared by the capsule's fill, the dot and the word LIVE; the capsule uses it at 8%
// opacity.
const QColor red(0xFF, 0x3B, 0x30);

/// A capsule of pale red behind the badge's dot, word and meter.
class LiveBadge : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = red;
        fill.setAlphaF(0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // Corner radii of half the height round both short ends fully, so the capsule stays a pill
        // at any width the layout gives it.
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }
};

class RedDot : public QWidget {
public:
    // Fixed at 8 by 8 so that drawEllipse over rect() gives a circle, never an oval stretched by
    // the layout.
    RedDot() { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawEllipse(rect());
    }
};

/// A text of the facts line: plain text, shown as written.
QLabel *factText(const char *id) {
    auto *label = new QLabel;
    label->setObjectName(QString::fromLatin1(id));
    // Plain text keeps a value that looks like markup from being drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

IconTextLabel *factLabel(const char *id) {
    auto *label = new IconTextLabel;
    label->setObjectName(QString::fromLatin1(id));
    label->setColorRole(QPalette::PlaceholderText);
    return label;
}

// Each call makes a new dot, since one widget can sit in a layout only once.
QLabel *separator() {
    auto *label = new QLabel(QStringLiteral("·"));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

TranscriptHeader::TranscriptHeader(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("transcriptHeader"));
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(30, 22, 30, 22);
    row->setSpacing(18);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = new QLineEdit;
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setPlaceholderText(QStringLiteral("Name"));
    title_->setFrame(false);
    QFont titleFont = title_->font();
    // The title is drawn 1.6 times the field's default point size and bold, so it reads as a
    // heading.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    QPalette plain = title_->palette();
    // A transparent Base lets the header's own background show through the frameless field.
    plain.setColor(QPalette::Base, Qt::transparent);
    title_->setPalette(plain);
    // A file dropped on the title is an import, not a new name.
    FileDragRefusal::install(title_);
    // Every change of the text is a rename of the selected document, typed or replaced.
    connect(title_, &QLineEdit::textChanged, this, [this](const QString &text) { model_.renameDocument(text); });
    // Enter renames again with the field's text as it stands.
    connect(title_, &QLineEdit::returnPressed, this, [this] { model_.renameDocument(title_->text()); });
    texts->addWidget(title_);

    auto *facts = new QHBoxLayout;
    facts->setSpacing(10);
    source_ = factLabel("factSource");
    duration_ = factLabel("factDuration");
    duration_->setSymbol(QStringLiteral("clock"));
    words_ = factText("factWords");
    speakers_ = factLabel("factSpeakers");
    speakers_->setSymbol(QStringLiteral("person.2"));
    language_ = factText("factLanguage");
    // Kept in a member, unlike the other dots, because refreshFacts hides it together with the
    // engine label.
    engineSeparator_ = separator();
    engine_ = factLabel("factEngine");
    facts->addWidget(source_);
    facts->addWidget(separator());
    facts->addWidget(duration_);
    facts->addWidget(separator());
    facts->addWidget(words_);
    facts->addWidget(separator());
    facts->addWidget(speakers_);
    facts->addWidget(separator());
    facts->addWidget(language_);
    facts->addWidget(engineSeparator_);
    facts->addWidget(engine_);
    // The stretch packs the facts to the left instead of spreading them over the width.
    facts->addStretch(1);
    QWidget *factsLine = new QWidget;
    factsLine->setObjectName(QStringLiteral("factsLine"));
    factsLine->setLayout(facts);
    // Zero margins line the facts up with the title's left edge.
    facts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(factsLine);
    // Stretch factor 1 gives the title and facts all the width the badge leaves.
    row->addLayout(texts, 1);

    liveBadge_ = new LiveBadge;
    liveBadge_->setObjectName(QStringLiteral("liveBadge"));
    auto *badge = new QHBoxLayout(liveBadge_);
    badge->setContentsMargins(12, 8, 12, 8);
    badge->setSpacing(8);
    badge->addWidget(new RedDot);
    auto *live = new QLabel(QStringLiteral("LIVE"));
    QFont liveFont = live->font();
    liveFont.setBold(true);
    liveFont.setPointSizeF(liveFont.pointSizeF() * 0.85);
    live->setFont(liveFont);
    QPalette livePalette = live->palette();
    livePalette.setColor(QPalette::WindowText, red);
    live->setPalette(livePalette);
    badge->addWidget(live);
    meter_ = new AudioMeter;
    badge->addWidget(meter_);
    // AlignTop keeps the badge beside the title when the text column is taller than it.
    row->addWidget(liveBadge_, 0, Qt::AlignTop);

    connect(&model_, &AppModel::liveRecordingChanged, this, &TranscriptHeader::refreshLiveBadge);
    connect(&model_, &AppModel::liveDocumentIDChanged, this, &TranscriptHeader::refreshLiveBadge);
    connect(&model_.speechService(), &SpeechService::meterLevelChanged, this, [this] {
        // Levels are dropped while the badge is hidden; refreshLiveBadge sets the current level
        // when it shows the badge, so the meter never starts from an old value.
        if (liveBadge_->isVisibleTo(this))
            meter_->setLevel(model_.speechService().meterLevel());
    });
    // With no document yet, this always hides the badge until setDocument is called.
    refreshLiveBadge();
}

void TranscriptHeader::setDocument(std::shared_ptr<const TranscriptDocument> document, int speakerCount) {
    document_ = std::move(document);
    // The facts come first; both calls read the stored document.
    refreshFacts(speakerCount);
    refreshLiveBadge();
}

void TranscriptHeader::setTitle(const QString &title) {
    // The document's own title is shown, not written back: storing the title it already has
    // would only save the store again (and reach the window while it is being brought up to date).
    const QSignalBlocker quiet(title_);
    // The blocker lets signals through again when it goes out of scope at the end of this method.
    title_->setText(title);
}

QString TranscriptHeader::title() const { return title_->text(); }

// isVisibleTo answers for the badge's own state, even while the header itself is not yet on
// screen.
bool TranscriptHeader::isLiveBadgeShown() const { return liveBadge_->isVisibleTo(this); }

void TranscriptHeader::refreshFacts(int speakerCount) {
    // Without a document the facts keep whatever they last showed.
    if (!document_)
        return;
    facts_ = TranscriptFacts::of(*document_, speakerCount);
    source_->setSymbol(facts_.sourceSymbol);
    source_->setText(facts_.sourceText);
    duration_->setText(facts_.durationText);
    words_->setText(facts_.wordsText);
    speakers_->setText(facts_.speakersText);
    language_->setText(facts_.languageText);
    // When there is no engine text, the dot and the label hide together, so the line never ends on
    // a lone separator; value_or empties the label so no old engine name stays in it.
    engineSeparator_->setVisible(facts_.engineText.has_value());
    engine_->setVisible(facts_.engineText.has_value());
    engine_->setText(facts_.engineText.value_or(QString()));
    engine_->setSymbol(facts_.engineSymbol);
}

void TranscriptHeader::refreshLiveBadge() {
    // On the document being recorded, while its recording runs: not on another document the user
    // looks at meanwhile, and not gone because an import writes the status.
    const bool shown = model_.isRecordingLive() && document_ && model_.liveDocumentID() == document_->id;
    liveBadge_->setVisible(shown);
    if (shown)
        meter_->setLevel(model_.speechService().meterLevel());
}

} // namespace quillon
