#pragma once

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/RoadTask.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

namespace quillon {

/// Work a sheet or the settings window starts: it runs on a road of the application model, so it
/// may outlive the window, and hands its result back on the GUI thread only while the window's
/// `receiver` still exists.
struct ViewRoad {
    /// Runs `work` on a road and, once it returns, `deliver` with its result on the GUI thread
    /// (not when `receiver` is gone by then). Null when the model no longer starts roads.
    template <typename Work, typename Deliver>
    static std::shared_ptr<RoadTask> run(AppModel &model, QObject *receiver, Work work, Deliver deliver) {
        QPointer<QObject> guard(receiver);
        AppModel *context = &model;
        return model.startViewRoad(
            [context, guard, work = std::move(work), deliver = std::move(deliver)](std::stop_token stop) mutable {
                auto result = work(stop);
                // The model outlives every road, so it carries the delivery; the guard is read
                // only on the GUI thread.
                QMetaObject::invokeMethod(
                    context,
                    [guard, deliver = std::move(deliver), result = std::move(result)]() mutable {
                        if (guard)
                            deliver(std::move(result));
                    },
                    Qt::QueuedConnection);
            });
    }

    /// Runs `work` on a road and lets it go: its outcome shows only in the services' state.
    template <typename Work> static void start(AppModel &model, Work work) {
        model.startViewRoad([work = std::move(work)](std::stop_token stop) mutable { work(stop); });
    }
};

} // namespace quillon
