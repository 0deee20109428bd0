#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

namespace quillon::tests {

/// Answers the next modal dialog of type `Dialog` once it is on screen, as a user would: `answer`
/// reads it and accepts or rejects it. Modal windows of other types are left to others.
template <typename Dialog> void answerNextModal(std::function<void(Dialog &)> answer) {
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->deleteLater();
        poll->stop();
        answer(*dialog);
    });
    poll->start(10);
}

} // namespace quillon::tests
