#pragma once

#include <QWidget>

namespace quillon {

/// A small icon followed by a text, in the secondary colour: one feature of the welcome view.
class FeatureLabel : public QWidget {
    Q_OBJECT
public:
    FeatureLabel(const QString &symbol, const QString &title, QWidget *parent = nullptr);
};

} // namespace quillon
