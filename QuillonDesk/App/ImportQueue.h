#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace quillon {

/// The files one import works through, in the order they were given. Files given while the import
/// runs join the end of its list, so that a second drop never cuts the running transcription short;
/// once the import has taken its last file (or stopped) the list is closed and a new import starts.
/// It also knows the file being imported, so that deleting that file's document stops only that
/// file, and the files that wait for their turn, so that the window can show them. Any thread.
class ImportQueue {
public:
    explicit ImportQueue(const QStringList &paths);

    /// Adds `paths` after the files already given; false (nothing added) once the list is closed.
    bool append(const QStringList &paths);
    /// The next file to import. When none is left the list closes in the same step, so a file
    /// appended meanwhile is never left behind unseen. The file still waits until `beginFile`.
    std::optional<QString> next();
    /// The files given that have no document yet, in the order they will be imported.
    QStringList waiting();
    /// Closes the list: files not yet taken are dropped and `append` refuses from now on.
    void close();

    /// The file whose document is `documentID` is being imported, and `stop` ends its import.
    void beginFile(const QUuid &documentID, std::stop_source stop);
    /// The file being imported has ended.
    void endFile();
    /// Stops the import of the file whose document is `documentID`, when it is the one being
    /// imported; the files after it are not touched.
    void stopFile(const QUuid &documentID);

private:
    std::mutex lock_;
    std::deque<QString> paths_;
    /// The file `next` handed out, until its document is made.
    std::optional<QString> starting_;
    bool closed_ = false;
    QUuid currentDocument_;
    std::stop_source currentStop_{std::nostopstate};
};

} // namespace quillon
