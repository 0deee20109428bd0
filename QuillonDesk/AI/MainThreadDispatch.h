#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>

namespace quillon {

/// Runs `change` on the thread of `object` (the GUI thread for the services): at once when the
/// caller is already there, otherwise queued behind earlier changes, so that they keep their
/// order. The caller never waits for the GUI thread, and nothing runs once `object` is gone.
template <typename Object, typename Change> void onObjectThread(Object *object, Change change) {
    if (QThread::currentThread() == object->thread()) {
        change();
        return;
    }
    QPointer<Object> guard(object);
    QMetaObject::invokeMethod(
        object,
        [guard, change = std::move(change)]() mutable {
            if (guard) change();
        },
        Qt::QueuedConnection);
}

/// Stores `value` in `field` and emits `changed` only when the value differs from the old one.
template <typename Object, typename Value, typename Signal>
bool assignObservable(Object *object, Value &field, Value value, Signal changed) {
    if (field == value) return false;
    field = std::move(value);
    (object->*changed)();
    return true;
}

} // namespace quillon
