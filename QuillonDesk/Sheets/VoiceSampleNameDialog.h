#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;

namespace quillon {

/// The question for a new voice sample's name: a field holding the proposed name, "Save" and
/// "Cancel".
class VoiceSampleNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit VoiceSampleNameDialog(const QString &suggestion, QWidget *parent = nullptr);

    /// Asks modally; none when cancelled.
    static std::optional<QString> ask(QWidget *parent, const QString &suggestion);
    /// The name a confirmed field gives: its text trimmed, or the suggestion when that is blank.
    static QString chosenName(const QString &fieldText, const QString &suggestion);

    QLineEdit *field() const { return field_; }

private:
    QLineEdit *field_;
};

} // namespace quillon
