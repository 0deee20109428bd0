/*
 * A mutex-guarded list of paths for one import run. next() hands files out in order and marks each
 * as starting until beginFile records its document and stop source; endFile clears both. An empty
 * next() or close() closes the list for good.
 */
#include "QuillonDesk/App/ImportQueue.h"

namespace quillon {

ImportQueue::ImportQueue(const QStringList &paths) : paths_(paths.begin(), paths.end()) {}

bool ImportQueue::append(const QStringList &paths) {
    const std::lock_guard guard(lock_);
    if (closed_)
        return false;
    paths_.insert(paths_.end(), paths.begin(), paths.end());
    return true;
}

std::optional<QString> ImportQueue::next() {
    const std::lock_guard guard(lock_);
    if (closed_ || paths_.empty()) {
        // Closing under the same lock as the empty check means a concurrent append either lands
        // first and is returned, or fails and starts a new import.
        closed_ = true;
        return std::nullopt;
    }
    QString path = std::move(paths_.front());
    paths_.pop_front();
    starting_ = path;
    return path;
}

QStringList ImportQueue::waiting() {
    const std::lock_guard guard(lock_);
    QStringList files;
    if (starting_)
        files.append(*starting_);
    files.append(QStringList(paths_.begin(), paths_.end()));
    return files;
}

void ImportQueue::close() {
    const std::lock_guard guard(lock_);
    closed_ = true;
    paths_.clear();
    starting_.reset();
}

void ImportQueue::beginFile(const QUuid &documentID, std::stop_source stop) {
    const std::lock_guard guard(lock_);
    currentDocument_ = documentID;
    currentStop_ = std::move(stop);
    starting_.reset();
}

void ImportQueue::endFile() {
    const std::lock_guard guard(lock_);
    currentDocument_ = QUuid();
    currentStop_ = std::stop_source(std::nostopstate);
    starting_.reset();
}

void ImportQueue::stopFile(const QUuid &documentID) {
    const std::lock_guard guard(lock_);
    // A null ID never matches, even when no file runs and currentDocument_ is null too.
    if (!documentID.isNull() && documentID == currentDocument_)
        currentStop_.request_stop();
}

} // namespace quillon
