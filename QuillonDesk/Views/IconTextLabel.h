#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace quillon {

/// A symbol followed by a plain text, in one colour: the labels of the facts line, the playback
/// bar's caption and the bands' titles. The text is never read as markup.
class IconTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit IconTextLabel(QWidget *parent = nullptr);
    IconTextLabel(const QString &symbol, const QString &text, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setText(const QString &text);
    QString text() const;
    QString symbol() const { return symbol_; }
    /// The colour of both; the palette's text colour when invalid.
    void setColor(const QColor &color);
    /// Both in a colour of the palette (the secondary text colour, say), following its changes.
    void setColorRole(QPalette::ColorRole role);
    void setTextFont(const QFont &font);

private:
    void repaintIcon();

    QString symbol_;
    QColor color_;
    QPalette::ColorRole role_ = QPalette::WindowText;
    QLabel *icon_;
    QLabel *text_;
};

} // namespace quillon
