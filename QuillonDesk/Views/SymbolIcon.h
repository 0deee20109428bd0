#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QAbstractButton;
class QAction;
class QLabel;
class QObject;

namespace quillon {

/// The icons of the views, named by symbol ("play.fill", "mic.fill"). Each symbol maps to a
/// desktop theme icon (Adwaita when the desktop names no theme) with a style icon as the last
/// resort; the widget or action keeps the symbol name in its "symbol" property, so that tests and
/// screenshots can tell which icon is meant without looking at pixels.
struct SymbolIcon {
    static constexpr const char *property = "symbol";

    static QIcon icon(const QString &symbol);
    /// Sets the icon and the "symbol" property.
    static void apply(QAbstractButton *button, const QString &symbol);
    static void apply(QAction *action, const QString &symbol);
    /// Shows the icon as the label's pixmap at `size` logical pixels.
    static void apply(QLabel *label, const QString &symbol, int size);
    /// The icon at `size` logical pixels in one colour (the themes' symbolic icons are monochrome).
    static QPixmap tinted(const QString &symbol, int size, const QColor &color);
    /// The "symbol" property of a widget or action; empty when it has none.
    static QString of(const QObject *object);
    /// Falls back to the Adwaita icons when the desktop names no icon theme (offscreen, a bare X
    /// server). Called once at start-up.
    static void useFallbackTheme();

private:
    static QIcon lookUp(const QString &symbol);
};

} // namespace quillon
