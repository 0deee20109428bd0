#pragma once

#include <QWidget>

class QLabel;

namespace quillon {

/// A centred notice in place of content that cannot be shown: a large symbol, a title and a
/// description, all plain text.
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    explicit ContentUnavailableView(QWidget *parent = nullptr);

    void setContent(const QString &symbol, const QString &title, const QString &description);
    QString title() const;
    QString description() const;
    QString symbol() const;

private:
    QLabel *symbol_;
    QLabel *title_;
    QLabel *description_;
};

} // namespace quillon
