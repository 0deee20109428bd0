#include "QuillonDesk/Views/TypingHistory.h"

#include "QuillonDesk/Views/TextChange.h"

namespace quillon {

void TypingHistory::record(const QString &before, const TextChange &change) {
    if (change.isEmpty())
        return;
    redo_.clear();
    const bool inserting = change.removed == 0;
    const bool deleting = change.inserted == 0;
    // Typing on at the place where the last typing stopped, or deleting on from where the last
    // deletion stopped (Backspace or Delete), is one step, as a word typed is undone whole.
    const bool joins = run_ && !undo_.empty() &&
                       ((inserting && run_->inserting && change.position == run_->position) ||
                        (deleting && !run_->inserting &&
                         (change.position + change.removed == run_->position || change.position == run_->position)));
    if (!joins)
        undo_.push_back(before);
    if (deleting)
        run_ = Run{change.position, false};
    else
        run_ = Run{change.position + change.inserted, true};
}

void TypingHistory::carryAppended(const QString &added) {
    for (QString &text : undo_)
        text += added;
    for (QString &text : redo_)
        text += added;
}

void TypingHistory::clear() {
    undo_.clear();
    redo_.clear();
    run_.reset();
}

std::optional<QString> TypingHistory::undo(const QString &now) { return step(undo_, redo_, now); }

std::optional<QString> TypingHistory::redo(const QString &now) { return step(redo_, undo_, now); }

std::optional<QString> TypingHistory::step(std::vector<QString> &from, std::vector<QString> &to, const QString &now) {
    if (from.empty())
        return std::nullopt;
    QString text = std::move(from.back());
    from.pop_back();
    to.push_back(now);
    // What is typed next starts a step of its own.
    run_.reset();
    return text;
}

} // namespace quillon
