#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>

namespace quillon {

/// Hands work from worker, recognizer, engine and player threads to the GUI thread, where the
/// services keep their observable state.
struct MainThread {
    static bool isCurrent() {
        auto *application = QCoreApplication::instance();
        return application && QThread::currentThread() == application->thread();
    }

    /// Queues `fn` on `receiver`'s thread; it runs only while the receiver still exists. Queued
    /// calls from one thread run in the order they were posted. Never waits.
    template <typename Fn> static void post(QObject *receiver, Fn &&fn) {
        QPointer<QObject> guard(receiver);
        QMetaObject::invokeMethod(
            receiver, [guard, fn = std::forward<Fn>(fn)]() mutable {
                if (guard) fn();
            },
            Qt::QueuedConnection);
    }

    /// Runs `fn` at once when called on the GUI thread, otherwise posts it as `post` does.
    template <typename Fn> static void run(QObject *receiver, Fn &&fn) {
        if (isCurrent()) {
            fn();
        } else {
            post(receiver, std::forward<Fn>(fn));
        }
    }
};

} // namespace quillon
