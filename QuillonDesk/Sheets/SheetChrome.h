#pragma once

#include "QuillonDesk/Sheets/Tint.h"
#include "QuillonDesk/Sheets/TintedLabel.h"

#include <QFont>
#include <QString>

class QComboBox;
class QFrame;
class QLabel;
class QVariant;
class QLayout;
class QPushButton;
class QWidget;

namespace quillon {

class IconTextLabel;

/// What the review sheets and the settings are built of: their text styles, tinted labels
/// and icons, dividers and headers. Texts are always plain: nothing from data is read as markup.
struct SheetChrome {
    enum class TextStyle { title2, headline, body, callout, caption, caption2 };

    static QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
    /// A plain-text label in `style` and `tint`.
    static QLabel *label(const QString &text, TextStyle style = TextStyle::body, Tint tint = Tint::primary);
    /// A plain-text label that wraps its lines.
    static QLabel *paragraph(const QString &text, TextStyle style = TextStyle::body, Tint tint = Tint::primary);
    /// Colours a widget's text and records the colour's name in its "tint" property.
    static void tint(QWidget *widget, Tint tint);
    /// A symbol at `size` logical pixels in one colour; the label keeps the symbol and the tint.
    static QLabel *symbol(const QString &symbol, int size, Tint tint);
    static void setSymbol(QLabel *label, const QString &symbol, int size, Tint tint);
    /// Shows `content` (text, symbol, colour) in an icon-and-text label.
    static void show(IconTextLabel *label, const TintedLabel &content);
    static IconTextLabel *tintedLabel(const TintedLabel &content, TextStyle style = TextStyle::body);
    static QFrame *divider();
    /// The sheets' header: a symbol beside a column of the title and `subtitle`, padded 22.
    static QWidget *header(QLabel *symbol, const QString &title, QWidget *subtitle, QWidget *trailing = nullptr);
    /// Shows the entry carrying `data` (none when no entry does) without reporting it as a choice.
    static void select(QComboBox *box, const QVariant &data);
    /// Makes `button` the one Return presses in the dialog it is in. A button made default before
    /// it is inside a dialog is unknown to the dialog, and the first button to take the focus takes
    /// Return from it for good: call this once the sheet is in its dialog (on showing), and again
    /// when the main action changes.
    static void makeDefault(QPushButton *button);
    /// A button that Return never presses, not even while it has the focus: closing, cancelling
    /// and installing are never done by a key meant for the main action.
    static void neverDefault(QPushButton *button);
    /// The sheets' "Close" button (object name "closeButton"), which Return never presses.
    static QPushButton *closeButton();
    /// Removes every item of `layout`, deleting its widgets and nested layouts.
    static void clear(QLayout *layout);
};

} // namespace quillon
