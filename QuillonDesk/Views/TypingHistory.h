#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quillon {

struct TextChange;

/// What the user typed into one text field, as steps to undo and redo: each step is the field's
/// text before it. Typing on where the last step ended (or deleting on from there) joins that
/// step. Words that something else adds at the end of the field (a recognizer going on with the
/// line) are no step of their own: they are added to every step, so undoing the user's typing
/// never takes them away. Plain data.
class TypingHistory {
public:
    /// The user made `change` to the field's text `before`.
    void record(const QString &before, const TextChange &change);
    /// Something else added `added` at the end of the field's text.
    void carryAppended(const QString &added);
    void clear();

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    /// The text before the last step, given the field's text `now`; the step can then be redone.
    std::optional<QString> undo(const QString &now);
    /// The text the last undone step had made, given the field's text `now`.
    std::optional<QString> redo(const QString &now);

private:
    /// Takes the text of `from`'s last step and keeps `now` as the last step of `to`.
    std::optional<QString> step(std::vector<QString> &from, std::vector<QString> &to, const QString &now);

    /// Where the last step's typing or deleting stopped, while the next change may join it.
    struct Run {
        qsizetype position = 0;
        bool inserting = true;
    };

    std::vector<QString> undo_;
    std::vector<QString> redo_;
    std::optional<Run> run_;
};

} // namespace quillon
