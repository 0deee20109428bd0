#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillon {

/// The small form that renames a speaker: an explanation naming the current label, a field for the
/// new name and Cancel / Save. Save (and Return) only works while the draft has something besides
/// white space; the trimming itself is the model's.
class SpeakerRenameForm : public QWidget {
    Q_OBJECT
public:
    explicit SpeakerRenameForm(QWidget *parent = nullptr);

    /// Starts an edit of `originalName` with the field holding `draft`.
    void start(const QString &originalName, const QString &draft);
    QString draft() const;
    QString explanation() const;
    bool canSave() const { return isValid(draft()); }

    /// Not empty once white space and line breaks are cut from both ends.
    static bool isValid(const QString &draft);

    QLineEdit *field() const { return field_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *cancelButton() const { return cancel_; }

signals:
    /// Save with the untrimmed draft.
    void saved(const QString &draft);
    void cancelled();

private:
    void save();

    QLabel *explanation_;
    QLineEdit *field_;
    QPushButton *cancel_;
    QPushButton *save_;
};

} // namespace quillon
