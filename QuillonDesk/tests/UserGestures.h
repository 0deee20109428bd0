#pragma once

#include <QApplication>
#include <QPoint>
#include <QSpontaneKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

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

/// Turns the mouse wheel by `notches` (positive: away from the user, up the page) with the pointer
/// over the middle of `target`, as the window system reports it: to the window, which hands it to
/// the widget under the pointer and on to its parents while they leave it.
inline void turnWheel(QWidget &target, int notches) {
    QWidget *window = target.window();
    const QPoint middle = target.rect().center();
    QWheelEvent wheel(QPointF(target.mapTo(window, middle)), QPointF(target.mapToGlobal(middle)), QPoint(),
                      QPoint(0, notches * QWheelEvent::DefaultDeltasPerStep), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Straight to notify, as the test library sends its keys: sendEvent would mark it as sent by
    // the application, and Qt hands such wheel events to no parent.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::instance()->notify(window->windowHandle(), &wheel);
}

} // namespace quillon::tests
