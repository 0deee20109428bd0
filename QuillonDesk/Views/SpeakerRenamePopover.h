#pragma once

#include <QFrame>

#include <functional>

namespace quillon {

class SpeakerRenameForm;

/// The rename form in a popup attached to a badge or a speaker menu. A click outside closes it
/// without change; Save hands the draft on and closes it.
class SpeakerRenamePopover : public QFrame {
    Q_OBJECT
public:
    enum class Edge { below, trailing };

    explicit SpeakerRenamePopover(QWidget *parent = nullptr);

    /// Opens next to `anchor` with the field holding `draft`; `onSave` gets the untrimmed draft.
    void open(QWidget *anchor, Edge edge, const QString &originalName, const QString &draft,
              std::function<void(const QString &)> onSave);
    SpeakerRenameForm *form() const { return form_; }

private:
    SpeakerRenameForm *form_;
    std::function<void(const QString &)> onSave_;
};

} // namespace quillon
