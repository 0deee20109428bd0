/*
 * Builds the detail column shown while no transcript is selected: a hero disc, a title, two start
 * buttons, three feature labels and a card that offers the speaker model download. The constructor
 * lays out the widgets and connects the model's live-start and live-stop signals, plus the speaker
 * service's path, progress and error signals, to refresh(). refresh() then recomputes which
 * buttons are enabled and which card parts are visible, and showEvent also calls it. The Download
 * button opens one confirmation box at a time, and confirmation_ is cleared when that box is
 * destroyed.
 */
#include "QuillonDesk/Views/WelcomeView.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Views/BusyIndicator.h"
#include "QuillonDesk/Views/FeatureLabel.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillon {
namespace {

// Purple tints the speaker card and its icon, blue the hero disc and symbol, and red the download
// error text.
const QColor purple(0xAF, 0x52, 0xDE);
const QColor blue(0x0A, 0x84, 0xFF);
const QColor red(0xFF, 0x3B, 0x30);

/// The hero image: the microphone symbol on a pale blue disc.
class HeroImage : public QWidget {
public:
    HeroImage() {
        setFixedSize(146, 146);
        setProperty(SymbolIcon::property, QStringLiteral("waveform.badge.mic"));
    }

protected:
    // Paints a blue disc at 9% opacity over the whole fixed square, then the tinted symbol at its
    // centre.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = blue;
        disc.setAlphaF(0.09f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(rect());
        const QPixmap symbol = SymbolIcon::tinted(QStringLiteral("waveform.badge.mic"), 62, blue);
        // Centres by the pixmap's logical size rather than its pixel size, so high-density screens
        // still centre it: a logical width of 62 gives x = (146 - 62) / 2 = 42.
        const QSize logical = symbol.deviceIndependentSize().toSize();
        painter.drawPixmap((width() - logical.width()) / 2, (height() - logical.height()) / 2, symbol);
    }
};

// Scales the label's inherited point size, so with a 10 pt default font a scale of 2.2 gives 22 pt
// and 0.85 gives 8.5 pt.
QLabel *label(const QString &text, qreal scale, QFont::Weight weight = QFont::Normal) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

WelcomeView::WelcomeView(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("welcomeView"));
    setAutoFillBackground(true);
    // With autoFillBackground set, the window is painted in the palette's Base colour at 35%
    // opacity.
    QPalette shade = palette();
    QColor background = shade.color(QPalette::Base);
    background.setAlphaF(0.35f);
    shade.setColor(QPalette::Window, background);
    setPalette(shade);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(26);
    column->addStretch(1);

    column->addWidget(new HeroImage, 0, Qt::AlignHCenter);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(9);
    QLabel *title = label(QStringLiteral("Turn voices into text"), 2.2, QFont::Bold);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    title->setAlignment(Qt::AlignHCenter);
    titles->addWidget(title);
    QLabel *subtitle = label(
        QStringLiteral("Drop an audio or video file here, or start\na live transcription from the microphone."), 1.3);
    subtitle->setObjectName(QStringLiteral("welcomeSubtitle"));
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(subtitle);
    column->addLayout(titles);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    chooseFile_ = new QPushButton(QStringLiteral("Choose Audio or Video"));
    chooseFile_->setObjectName(QStringLiteral("chooseMediaButton"));
    SymbolIcon::apply(chooseFile_, QStringLiteral("folder"));
    // As the default button, Choose Audio or Video responds to Enter.
    chooseFile_->setDefault(true);
    chooseFile_->setMinimumHeight(34);
    connect(chooseFile_, &QPushButton::clicked, this, [this] { model_.setImporterPresented(true); });
    startLive_ = new QPushButton(QStringLiteral("Start Live"));
    startLive_->setObjectName(QStringLiteral("welcomeStartLiveButton"));
    SymbolIcon::apply(startLive_, QStringLiteral("mic"));
    startLive_->setMinimumHeight(34);
    // The same button starts and stops live transcription; refresh() disables it while either
    // transition is still running.
    connect(startLive_, &QPushButton::clicked, this, [this] { model_.toggleLiveTranscription(); });
    buttons->addWidget(chooseFile_);
    buttons->addWidget(startLive_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto *features = new QHBoxLayout;
    features->setSpacing(28);
    features->setContentsMargins(0, 8, 0, 0);
    features->addStretch(1);
    // The computer's own words: nothing leaves it.
    features->addWidget(new FeatureLabel(QStringLiteral("lock.shield"), QStringLiteral("On your computer")));
    features->addWidget(new FeatureLabel(QStringLiteral("globe"), QStringLiteral("Many languages")));
    features->addWidget(new FeatureLabel(QStringLiteral("person.2.wave.2"), QStringLiteral("Multiple speakers")));
    features->addStretch(1);
    column->addLayout(features);

    speakerCard_ = new QFrame;
    speakerCard_->setObjectName(QStringLiteral("speakerModelCard"));
    QColor cardColor = purple;
    cardColor.setAlphaF(0.08f);
    // HexArgb puts the alpha first, as in #AARRGGBB; 0.08 opacity rounds to alpha 20, which is
    // 0x14.
    speakerCard_->setStyleSheet(QStringLiteral("#speakerModelCard { background: %1; border-radius: 12px; }")
                                    .arg(cardColor.name(QColor::HexArgb)));
    auto *card = new QHBoxLayout(speakerCard_);
    card->setContentsMargins(16, 12, 16, 12);
    card->setSpacing(12);
    auto *cardIcon = new QLabel;
    cardIcon->setPixmap(SymbolIcon::tinted(QStringLiteral("person.2.wave.2"), 24, purple));
    card->addWidget(cardIcon);
    auto *cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(2);
    cardTexts->addWidget(label(QStringLiteral("Enable automatic speaker detection"), 1.0, QFont::DemiBold));
    QLabel *size = label(QStringLiteral("Additional download: approximately 12 MB."), 0.85);
    size->setForegroundRole(QPalette::PlaceholderText);
    cardTexts->addWidget(size);
    // Why the last download failed, in the service's words: they say where converted models go.
    downloadError_ = label(QString(), 0.85);
    downloadError_->setObjectName(QStringLiteral("speakerDownloadError"));
    // Plain text and mouse selection let a service message such as a folder path show verbatim and
    // be copied.
    downloadError_->setTextFormat(Qt::PlainText);
    downloadError_->setWordWrap(true);
    downloadError_->setMaximumWidth(440);
    downloadError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette errorPalette = downloadError_->palette();
    errorPalette.setColor(QPalette::WindowText, red);
    downloadError_->setPalette(errorPalette);
    cardTexts->addWidget(downloadError_);
    card->addLayout(cardTexts);
    download_ = new QPushButton(QStringLiteral("Download"));
    download_->setObjectName(QStringLiteral("speakerDownloadButton"));
    connect(download_, &QPushButton::clicked, this, &WelcomeView::showSpeakerDownloadConfirmation);
    card->addWidget(download_);
    downloadSpinner_ = new BusyIndicator(16);
    downloadSpinner_->setObjectName(QStringLiteral("speakerDownloadSpinner"));
    card->addWidget(downloadSpinner_);
    column->addWidget(speakerCard_, 0, Qt::AlignHCenter);

    column->addStretch(1);

    // refresh() runs on each of these signals and once right after wiring them, so the first state
    // matches the model without waiting for a change.
    connect(&model_, &AppModel::startingLiveChanged, this, &WelcomeView::refresh);
    connect(&model_, &AppModel::stoppingLiveChanged, this, &WelcomeView::refresh);
    SpeakerDiarizationService &speakers = model_.speakerService();
    connect(&speakers, &SpeakerDiarizationService::modelPathChanged, this, &WelcomeView::refresh);
    connect(&speakers, &SpeakerDiarizationService::downloadProgressChanged, this, &WelcomeView::refresh);
    connect(&speakers, &SpeakerDiarizationService::lastErrorChanged, this, &WelcomeView::refresh);
    refresh();
}

// Returned from a static function so that another view can show the same wording without a
// WelcomeView.
QString WelcomeView::speakerDownloadConfirmationMessage() {
    return QStringLiteral("Speaker detection requires an additional download of approximately 12 MB. The model is "
                          "stored locally on this computer and can be deleted later in Settings.");
}

// Counts the model as missing when the service has no path or when the path no longer exists on
// disk, for example after the folder was deleted.
bool WelcomeView::isSpeakerModelMissing(const AppModel &model) {
    const std::optional<QString> path = model.speakerService().modelPath();
    return !path || !QFileInfo::exists(*path);
}

void WelcomeView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The model folder may have been removed since the view was last shown.
    refresh();
}

void WelcomeView::refresh() {
    // Start Live is disabled while the model is either starting or stopping a live session.
    startLive_->setEnabled(!model_.isStartingLive() && !model_.isStoppingLive());
    // The whole card, including any error, is hidden once the model is present.
    speakerCard_->setVisible(isSpeakerModelMissing(model_));
    // Any progress value, even zero, counts as downloading and swaps the button for the spinner.
    const bool downloading = model_.speakerService().downloadProgress().has_value();
    download_->setVisible(!downloading);
    downloadSpinner_->setVisible(downloading);
    // While a download runs, the previous error is suppressed; afterwards the service's last
    // error, if any, is shown, and with none the label is emptied and hidden.
    const std::optional<QString> failure = downloading ? std::nullopt : model_.speakerService().lastError();
    downloadError_->setText(failure.value_or(QString()));
    downloadError_->setVisible(failure.has_value());
}

void WelcomeView::showSpeakerDownloadConfirmation() {
    // Repeated clicks while the box is open do nothing, so only one confirmation exists at a time.
    if (confirmation_)
        return;
    confirmation_ = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Download Voxtrel model?"),
                                    speakerDownloadConfirmationMessage(), QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("speakerDownloadConfirmation"));
    confirmation_->setTextFormat(Qt::PlainText);
    // The box deletes itself when closed, which fires destroyed and resets confirmation_, letting
    // a later click open a fresh box.
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *cancel = confirmation_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelSpeakerDownload"));
    QPushButton *download = confirmation_->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
    download->setObjectName(QStringLiteral("confirmSpeakerDownload"));
    // Only the Download button starts the download; Cancel just closes the box.
    connect(download, &QPushButton::clicked, this, [this] { model_.downloadSpeakerModel(); });
    connect(confirmation_, &QObject::destroyed, this, [this] { confirmation_ = nullptr; });
    // open() shows the box window-modally and returns at once, so the constructor's caller and the
    // event loop keep running.
    confirmation_->open();
}

} // namespace quillon
