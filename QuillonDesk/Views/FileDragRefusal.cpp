#include "QuillonDesk/Views/FileDragRefusal.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace quillon {

void FileDragRefusal::install(QWidget *receiver) { receiver->installEventFilter(new FileDragRefusal(receiver)); }

bool FileDragRefusal::carriesFiles(const QMimeData &data) {
    if (!data.hasUrls())
        return false;
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

bool FileDragRefusal::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (!drag->mimeData() || !carriesFiles(*drag->mimeData()))
            break;
        // Ignored, the drag goes on to the nearest parent that takes drops; filtered, the field
        // never sees it (so it neither moves its cursor nor pastes).
        drag->ignore();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillon
