/*
 * Turns symbol names into icons in three steps. The table maps a symbol to a desktop theme icon
 * name and a QStyle standard icon. lookUp tries the theme's symbolic variant, then the plain one,
 * then the style icon. icon keeps each result in a cache for the rest of the run, so
 * useFallbackTheme must run before the first icon is asked for. The apply overloads set the icon
 * on a button, action or label and record the symbol in the "symbol" property, which of reads
 * back.
 */
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace quillon {
namespace {

// One table row: the theme icon name, and the style icon used when the theme has neither variant.
struct ThemeIcon {
    const char *themeName;
    QStyle::StandardPixmap fallback;
};

// Several symbols share a theme name, such as the film, mic and triangle pairs, so both symbols of
// a pair get the same icon.
const QHash<QString, ThemeIcon> &themeIcons() {
    static const QHash<QString, ThemeIcon> icons{
        {QStringLiteral("plus"), {"list-add", QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("waveform"), {"audio-x-generic", QStyle::SP_MediaVolume}},
        {QStringLiteral("waveform.badge.mic"), {"audio-input-microphone", QStyle::SP_MediaVolume}},
        {QStringLiteral("waveform.and.person.filled"), {"audio-speakers", QStyle::SP_MediaVolume}},
        {QStringLiteral("film"), {"video-x-generic", QStyle::SP_FileIcon}},
        {QStringLiteral("film.fill"), {"video-x-generic", QStyle::SP_FileIcon}},
        {QStringLiteral("mic"), {"audio-input-microphone", QStyle::SP_MediaVolume}},
        {QStringLiteral("mic.fill"), {"audio-input-microphone", QStyle::SP_MediaVolume}},
        {QStringLiteral("stop.fill"), {"media-playback-stop", QStyle::SP_MediaStop}},
        {QStringLiteral("play.fill"), {"media-playback-start", QStyle::SP_MediaPlay}},
        {QStringLiteral("pause.fill"), {"media-playback-pause", QStyle::SP_MediaPause}},
        {QStringLiteral("gobackward.10"), {"media-seek-backward", QStyle::SP_MediaSeekBackward}},
        {QStringLiteral("goforward.10"), {"media-seek-forward", QStyle::SP_MediaSeekForward}},
        {QStringLiteral("folder"), {"folder-open", QStyle::SP_DirOpenIcon}},
        {QStringLiteral("lock.shield"), {"security-high", QStyle::SP_VistaShield}},
        {QStringLiteral("globe"), {"preferences-desktop-locale", QStyle::SP_DriveNetIcon}},
        {QStringLiteral("person.2"), {"system-users", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("person.2.wave.2"), {"system-users", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("sparkles"), {"starred", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("text.alignleft"), {"format-justify-left", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("list.clipboard"), {"edit-paste", QStyle::SP_FileDialogListView}},
        {QStringLiteral("text.badge.checkmark"), {"tools-check-spelling", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("square.and.arrow.up"), {"document-save-as", QStyle::SP_DialogSaveButton}},
        {QStringLiteral("apple.logo"), {"computer", QStyle::SP_ComputerIcon}},
        {QStringLiteral("cpu"), {"applications-system", QStyle::SP_ComputerIcon}},
        {QStringLiteral("checkmark.circle.fill"), {"emblem-ok", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("checkmark"), {"object-select", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("exclamationmark.triangle"), {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("internaldrive"), {"drive-harddisk", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("icloud.and.arrow.down"), {"folder-download", QStyle::SP_ArrowDown}},
        {QStringLiteral("gear"), {"preferences-system", QStyle::SP_FileDialogInfoView}},
        {QStringLiteral("doc.on.doc"), {"edit-copy", QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("trash"), {"user-trash", QStyle::SP_TrashIcon}},
        {QStringLiteral("text.bubble"), {"accessories-text-editor", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("clock"), {"appointment-soon", QStyle::SP_BrowserReload}},
        {QStringLiteral("pencil"), {"document-edit", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("text.justify"), {"format-justify-fill", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("chevron.up"), {"go-up", QStyle::SP_ArrowUp}},
        {QStringLiteral("chevron.down"), {"go-down", QStyle::SP_ArrowDown}},
    };
    return icons;
}

} // namespace

QIcon SymbolIcon::icon(const QString &symbol) {
    // Theme lookups walk the icon folders; rows ask for the same few icons over and over.
    static QHash<QString, QIcon> cache;
    if (const auto cached = cache.constFind(symbol); cached != cache.constEnd())
        return *cached;
    const QIcon found = lookUp(symbol);
    cache.insert(symbol, found);
    return found;
}

QPixmap SymbolIcon::tinted(const QString &symbol, int size, const QColor &color) {
    QPixmap pixmap = icon(symbol).pixmap(size, size);
    // An unknown symbol gives a null icon and so a null pixmap, which is returned without
    // painting.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps each pixel's alpha and replaces its colour, so the icon's shape is filled
    // with `color` and transparent pixels stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QIcon SymbolIcon::lookUp(const QString &symbol) {
    const auto found = themeIcons().constFind(symbol);
    // Symbols outside the table get no icon at all, not even the style fallback.
    if (found == themeIcons().constEnd())
        return {};
    const QString name = QString::fromLatin1(found->themeName);
    // Symbolic variants first: they are what current themes ship at small sizes.
    QIcon themed = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    if (themed.isNull())
        themed = QIcon::fromTheme(name);
    if (!themed.isNull())
        return themed;
    // Reached only when neither the theme nor its fallback theme has either name.
    return QApplication::style()->standardIcon(found->fallback);
}

void SymbolIcon::apply(QAbstractButton *button, const QString &symbol) {
    button->setIcon(icon(symbol));
    // Stored as a dynamic property so that of can read the symbol back later.
    button->setProperty(property, symbol);
}

void SymbolIcon::apply(QAction *action, const QString &symbol) {
    action->setIcon(icon(symbol));
    action->setProperty(property, symbol);
}

void SymbolIcon::apply(QLabel *label, const QString &symbol, int size) {
    label->setPixmap(icon(symbol).pixmap(size, size));
    label->setProperty(property, symbol);
}

// An object never passed to apply has no such property, and its invalid variant turns into an
// empty string.
QString SymbolIcon::of(const QObject *object) { return object->property(property).toString(); }

void SymbolIcon::useFallbackTheme() {
    // Only an unset theme or the bare hicolor base is replaced; a theme the desktop names is kept.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // Set in every case, so an icon missing from a named theme is looked for in Adwaita before the
    // style icon is used.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

} // namespace quillon
